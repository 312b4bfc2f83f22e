/*
 * Checks the speaker's sound in three stages: which tones a timeline keeps, which pitch the timer
 * can really give, and which samples the renderer makes of them. For the last, play() acts as an
 * audio device that asks for buffer after buffer, starting the due tones on the timeline before
 * each request, and sounds() finds the stretches that can be heard. The tests then compare those
 * stretches with the tones that were asked for, mostly in samples, so that a device's drift does
 * not blur the lengths.
 */
#include "host/speaker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

namespace updrift {
namespace {

// One step is 2048 counts of a timer running at 1,193,180 counts a second, about 1.716 ms.
constexpr double timer_step_ms = 1000.0 * 2048 / 1193180;
// 33 steps come to about 56.64 ms.
constexpr double click_ms = 33 * timer_step_ms;         // one tick
constexpr double typing_pause_ms = 27 * timer_step_ms;  // 0.8 tick

// ---- The timeline ----

struct TimelineCase {
    const char* name;
    // A frequency of 0 stands for silence.
    std::vector<Tone> started;  // in the order the game starts them, all at time 0
    std::vector<Tone> kept;
};

std::ostream& operator<<(std::ostream& out, const TimelineCase& c) { return out << c.name; }

class TimelineKeeps : public ::testing::TestWithParam<TimelineCase> {};

TEST_P(TimelineKeeps, TheTonesStillToPlay) {
    ToneTimeline timeline;
    for (const Tone& tone : GetParam().started) timeline.start_tone(tone, 0);
    // The sizes must agree before the loop, which reads both lists by the same index.
    ASSERT_EQ(timeline.tones().size(), GetParam().kept.size());
    for (std::size_t i = 0; i < GetParam().kept.size(); ++i) {
        EXPECT_EQ(timeline.tones()[i].freq_hz, GetParam().kept[i].freq_hz) << i;
        EXPECT_EQ(timeline.tones()[i].start_ms, GetParam().kept[i].start_ms) << i;
        EXPECT_EQ(timeline.tones()[i].end_ms, GetParam().kept[i].end_ms) << i;
    }
}

// In the third case the tone from 30 ms comes last: the tone waiting at 50 ms is dropped, and the
// one sounding since 0 is cut to end at 30. Silence from 10 ms cuts in the same way but adds no
// tone of its own. A tone that ends at or before its start counts as empty.
INSTANTIATE_TEST_SUITE_P(
    Tones, TimelineKeeps,
    ::testing::Values(
        TimelineCase{
            "one_after_another", {{425, 0, 50}, {600, 50, 80}}, {{425, 0, 50}, {600, 50, 80}}},
        TimelineCase{"a_later_start_cuts_the_earlier_short",
                     {{425, 0, 50}, {600, 20, 80}},
                     {{425, 0, 20}, {600, 20, 80}}},
        TimelineCase{"an_earlier_start_replaces_what_follows",
                     {{425, 0, 50}, {600, 50, 80}, {700, 30, 40}},
                     {{425, 0, 30}, {700, 30, 40}}},
        TimelineCase{
            "silence_cuts_short_and_is_not_kept", {{425, 0, 50}, {0, 10, 60}}, {{425, 0, 10}}},
        TimelineCase{"empty_tones_are_not_kept", {{425, 10, 10}, {425, 20, 15}}, {}}));

// The tones start at 0, 10, 20 and so on, each 5 ms long, so a tone's start tells which ones were
// let go.
TEST(Timeline, AFullTimelineLetsTheOldestGoFinishedTonesFirst) {
    ToneTimeline timeline;
    for (std::size_t i = 0; i < ToneTimeline::capacity; ++i) {
        const double start = 10.0 * static_cast<double>(i);
        timeline.start_tone({425, start, start + 5}, 0);
    }
    timeline.start_tone({425, 1000, 1005}, 0);  // nothing finished long ago: the oldest goes
    ASSERT_EQ(timeline.tones().size(), ToneTimeline::capacity);
    // The tone from 0 made room, and just that one.
    EXPECT_EQ(timeline.tones().front().start_ms, 10);
    EXPECT_EQ(timeline.tones().back().start_ms, 1000);
    // Later, every tone that ended long before makes room at once.
    const double now = 400 + ToneTimeline::finished_keep_ms;
    timeline.start_tone({425, now, now + 5}, now);
    // The limit is now - finished_keep_ms = 400. The tone from 390 ended at 395 and is gone, while
    // the one from 400 ended at 405 and stays.
    EXPECT_EQ(timeline.tones().front().start_ms, 400);
    EXPECT_EQ(timeline.tones().back().start_ms, now);
}

// ---- The pitch ----

TEST(TimerPitch, IsTheTimersRateOverAWholeDivider) {
    // The divider loses its fraction: 1193180 / 425 = 2807.5 becomes 2807, which gives 425.07 Hz.
    // For 10000 it is 119.3, so 119. Silence, 0, must give 0 and not a division by zero.
    EXPECT_NEAR(timer_pitch_hz(425), 425.07, 0.005);
    EXPECT_NEAR(timer_pitch_hz(10000), 1193180.0 / 119, 1e-9);
    EXPECT_NEAR(timer_pitch_hz(37), 1193180.0 / 32248, 1e-9);
    EXPECT_EQ(timer_pitch_hz(0), 0);
}

// ---- The renderer ----

// The samples of a whole run, with where each tone began and the delay from
// each tone's start to its first sample, for a device that asks for buffers
// of buffer_samples every buffer's length divided by speed, and late by up to
// jitter_ms. Tones are started as the game starts them: one timer step early.
struct Playback {
    std::vector<float> samples;
    // An index into samples for each tone, or -1 if the renderer never placed it.
    std::vector<std::int64_t> start_samples;
    // Also -1 for a tone that was never placed, which the checks for a delay of at least 0 then
    // catch.
    std::vector<double> first_sample_delay_ms;
};

struct Device {
    const char* name;
    int rate_hz;
    int buffer_samples;
    // Below 1 the device is slow: 512 samples at 48000 Hz last 10.67 ms, and at 0.95 they are
    // asked for every 11.23 ms.
    double speed;
    double jitter_ms;
    // A negative time means that the device never stalls.
    double stall_at_ms = -1;  // the device stops asking for stall_ms here
    double stall_ms = 0;
};

std::ostream& operator<<(std::ostream& out, const Device& d) { return out << d.name; }

// Tones must be given in the order of their starts, since the loop that starts them halts at the
// first one not yet due. Tones due at until_ms or near it may be missing from the samples, so
// callers leave some time after the last end.
Playback play(const std::vector<Tone>& tones, const Device& device, double until_ms) {
    Playback run;
    ToneTimeline timeline;
    SpeakerRenderer renderer(device.rate_hz);
    // The fixed seed makes the lateness repeat from run to run, so a failure can be had again.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> lateness(0, device.jitter_ms);
    const double buffer_ms = 1000.0 * device.buffer_samples / device.rate_hz / device.speed;
    std::size_t started = 0;
    run.start_samples.assign(tones.size(), -1);
    run.first_sample_delay_ms.assign(tones.size(), -1);
    std::vector<float> buffer(static_cast<std::size_t>(device.buffer_samples));
    for (int k = 0; k * buffer_ms < until_ms; ++k) {
        double now = k * buffer_ms + lateness(random);
        // Every request from the stall on is moved by the whole stall_ms, so the device does not
        // make up the lost time.
        if (device.stall_at_ms >= 0 && k * buffer_ms >= device.stall_at_ms) now += device.stall_ms;
        while (started < tones.size() && tones[started].start_ms - timer_step_ms <= now)
            timeline.start_tone(tones[started++], now);
        // Taken before the buffer is added: the index, within the whole run, of this buffer's
        // first sample.
        const auto first = static_cast<std::int64_t>(run.samples.size());
        renderer.render(timeline.tones(), now, buffer);
        run.samples.insert(run.samples.end(), buffer.begin(), buffer.end());
        for (std::size_t t = 0; t < started; ++t) {
            // The renderer can tell a tone's place only once it has rendered it, so this comes
            // after render() and is asked again for each buffer until there is an answer. The
            // first answer is kept.
            const std::int64_t at = renderer.placed_start_sample(tones[t].start_ms);
            if (at < 0 || run.start_samples[t] >= 0) continue;
            run.start_samples[t] = at;
            // The time of the request, plus the way into the buffer, less the time wanted. For a
            // request at 110 ms, a tone placed 96 samples in at 48000 Hz and wanted at 100 ms,
            // that is 110 + 2 - 100 = 12 ms.
            run.first_sample_delay_ms[t] =
                now + 1000.0 * static_cast<double>(at - first) / device.rate_hz - tones[t].start_ms;
        }
    }
    return run;
}

// The stretches of sound, as first and last samples not zero.
std::vector<std::pair<std::int64_t, std::int64_t>> sounds(const std::vector<float>& samples) {
    std::vector<std::pair<std::int64_t, std::int64_t>> found;
    // A wave can touch zero while it sounds, so nonzero samples up to 16 apart count as one
    // stretch. At 48000 Hz that is a third of a millisecond, far less than the pauses tested here.
    constexpr std::int64_t silence_between = 16;
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(samples.size()); ++i) {
        if (samples[static_cast<std::size_t>(i)] == 0) continue;
        if (found.empty() || i - found.back().second > silence_between) found.push_back({i, i});
        else found.back().second = i;
    }
    return found;
}

constexpr Device steady_48k{"steady_48k", 48000, 512, 1, 0};

struct ClickCase {
    int rate_hz;
    std::int64_t length_samples;
};

std::ostream& operator<<(std::ostream& out, const ClickCase& c) { return out << c.rate_hz << "Hz"; }

class OneClick : public ::testing::TestWithParam<ClickCase> {};

// A click of one tick: silent up to its first sample, up to full volume over
// the ramp, and the ramp back down after its length in samples.
TEST_P(OneClick, LastsItsLengthInSamplesBetweenItsRamps) {
    const Device device{"", GetParam().rate_hz, 512, 1, 0};
    const Playback run = play({{425, 100, 100 + click_ms}}, device, 300);
    const std::int64_t start = run.start_samples[0];
    // The ramp in whole samples at this device's rate.
    const auto ramp = static_cast<std::int64_t>(
        std::lround(SpeakerRenderer::ramp_ms * GetParam().rate_hz / 1000));
    // A tone that was never placed has -1 here, which would make the indices below meaningless.
    ASSERT_GT(start, 0);
    const auto found = sounds(run.samples);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_GE(found[0].first, start);
    EXPECT_LE(found[0].first, start + 1);  // a square wave's first sample sits on its edge
    // The ramp down comes after the click's length and not within it. Its last samples are so
    // faint that they may be zero, so the sound may end up to three samples before the ramp does.
    const std::int64_t end = start + GetParam().length_samples;
    EXPECT_GE(found[0].second, end + ramp - 3);
    EXPECT_LT(found[0].second, end + ramp);
    // In the first half of the ramp the level may reach little more than half the volume; a click
    // that began at full volume would fail this. The loudest sample overall must still come to the
    // full volume.
    float loudest_in_ramp = 0, loudest = 0;
    for (std::int64_t i = start; i < end; ++i) {
        const float level = std::fabs(run.samples[static_cast<std::size_t>(i)]);
        if (i < start + ramp / 2) loudest_in_ramp = std::max(loudest_in_ramp, level);
        loudest = std::max(loudest, level);
    }
    EXPECT_LT(loudest_in_ramp, 0.55 * SpeakerRenderer::volume);
    EXPECT_NEAR(loudest, SpeakerRenderer::volume, 0.02 * SpeakerRenderer::volume);
}

// The lengths are 56.64 ms at each rate: 56.64 * 48 = 2718.8, so 2719 samples, and 56.64 * 8 =
// 453.1, so 453.
INSTANTIATE_TEST_SUITE_P(Rates, OneClick,
                         ::testing::Values(ClickCase{48000, 2719}, ClickCase{44100, 2498},
                                           ClickCase{22050, 1249}, ClickCase{8000, 453}));

TEST(Renderer, PlaysTheTimersPitch) {
    const Playback run = play({{10000, 0, 1000}}, steady_48k, 1100);
    int rising_edges = 0;
    // The count covers 48000 samples, one second, so the number of rising edges is the pitch in
    // hertz.
    const auto start = static_cast<std::size_t>(run.start_samples[0]);
    for (std::size_t i = start + 1; i < start + 48000; ++i)
        if (run.samples[i - 1] < 0 && run.samples[i] >= 0) ++rising_edges;
    EXPECT_NEAR(rising_edges, 1193180.0 / 119, 1.5);  // 10,026.7 Hz, not 10,000
}

TEST(Renderer, AGapBetweenTonesStaysSilent) {
    const Playback run = play({{425, 100, 120}, {425, 150, 170}}, steady_48k, 300);
    const auto found = sounds(run.samples);
    ASSERT_EQ(found.size(), 2u);
    // The first tone's ramp down reaches into the 30 ms pause and shortens the silence by ramp_ms.
    // There are 48 samples to a millisecond.
    const std::int64_t gap = found[1].first - found[0].second;
    EXPECT_NEAR(static_cast<double>(gap), (30 - SpeakerRenderer::ramp_ms) * 48, 2);
}

TEST(Renderer, ToneOneAfterAnotherPlayWithoutAGap) {
    const Playback run = play({{425, 100, 120}, {850, 120, 140}}, steady_48k, 300);
    ASSERT_EQ(sounds(run.samples).size(), 1u);
    // The second tone starts exactly 20 ms, 960 samples, after the first, with no ramp pushing it
    // back.
    EXPECT_EQ(run.start_samples[1] - run.start_samples[0], 20 * 48);
}

TEST(Renderer, WritesExactlyTheBufferItIsGiven) {
    ToneTimeline timeline;
    timeline.start_tone({425, 0, 1000}, 0);
    SpeakerRenderer renderer(48000);
    // One float on either side of the 512 handed over holds 9, a value that a write past either
    // end would replace.
    std::vector<float> memory(512 + 2, 9.0f);
    // 10.67 ms is about the time that 512 samples last at 48000 Hz.
    for (double now = 20; now < 200; now += 10.67)
        renderer.render(timeline.tones(), now, std::span<float>(memory).subspan(1, 512));
    EXPECT_EQ(memory.front(), 9.0f);
    EXPECT_EQ(memory.back(), 9.0f);
}

std::vector<Tone> typewriter_clicks(int count) {
    std::vector<Tone> clicks;
    for (int i = 0; i < count; ++i) {
        // A click and its pause make 60 timer steps, so a click starts about every 103 ms, the
        // first at 50 ms.
        const double start = 50 + i * (click_ms + typing_pause_ms);
        clicks.push_back({425, start, start + click_ms});
    }
    return clicks;
}

// The typewriter on devices that keep time, drift, or come late: every click
// keeps its length in samples and starts soon after the game started it.
class TypewriterOn : public ::testing::TestWithParam<Device> {};

TEST_P(TypewriterOn, EveryClickKeepsItsLengthAndComesSoon) {
    const Device device = GetParam();
    const std::vector<Tone> clicks = typewriter_clicks(60);
    const Playback run = play(clicks, device, clicks.back().end_ms + 100);
    const auto found = sounds(run.samples);
    // One stretch for each click: a lost click, or two run together, would change the count and
    // put the indices below out of step.
    ASSERT_EQ(found.size(), clicks.size());
    const double samples_per_ms = device.rate_hz / 1000.0;
    const double sounding_ms = click_ms + SpeakerRenderer::ramp_ms;
    for (std::size_t i = 0; i < found.size(); ++i) {
        // Of the 2 added, one counts both end samples, the other allows for an edge sample that is
        // zero and so missing from the stretch.
        const double length_ms =
            static_cast<double>(found[i].second - found[i].first + 2) / samples_per_ms;
        EXPECT_NEAR(length_ms, sounding_ms, 0.5) << "click " << i;
        // A click may never sound before its time, and at most 20 ms after it, even on the
        // sixtieth click of a drifting device, so lateness must not pile up.
        EXPECT_GE(run.first_sample_delay_ms[i], 0) << "click " << i;
        EXPECT_LE(run.first_sample_delay_ms[i], 20) << "click " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, TypewriterOn,
                         ::testing::Values(steady_48k, Device{"slow_by_5pc", 48000, 512, 0.95, 0},
                                           Device{"fast_by_5pc", 48000, 512, 1.05, 0},
                                           Device{"late_and_slow", 48000, 512, 0.97, 3},
                                           Device{"small_buffers_late", 48000, 256, 0.97, 3},
                                           Device{"late_44k", 44100, 512, 1, 4}));

// A device that stops asking for 120 ms: the clicks it was too late for come
// late, but every click comes, whole.
TEST(Renderer, AStalledDevicePlaysEveryClickWhole) {
    const std::vector<Tone> clicks = typewriter_clicks(12);
    // The last request before the stall comes at 298.7 ms and the next at 424 ms. The fourth
    // click, from 359 to 415.6 ms, is over before the device asks again and must still be played
    // at full length. The delay is not checked here, since it has to be longer.
    const Device stalling{"", 48000, 256, 1, 0, 300, 120};
    const Playback run = play(clicks, stalling, clicks.back().end_ms + 100);
    const auto found = sounds(run.samples);
    ASSERT_EQ(found.size(), clicks.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        const double length_ms = static_cast<double>(found[i].second - found[i].first + 2) / 48;
        EXPECT_NEAR(length_ms, click_ms + SpeakerRenderer::ramp_ms, 0.5) << "click " << i;
    }
}

}  // namespace
}  // namespace updrift
