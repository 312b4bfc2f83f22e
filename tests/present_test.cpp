/*
 * Checks the arithmetic that places the game's screen in a window and the timing that decides when
 * the window presents it. The geometry is a plain function of the drawable size, tested from a
 * table. The pacing is driven by simulated clocks: a test reports changes with redraw, asks decide
 * whether to present or how long to wait, and reports each finished present with presented, which
 * the next decision builds on. Rounds also announce the game's next wake through game_pauses, so
 * that presents can be fitted between wakes. No real time passes, so results do not depend on the
 * machine's load.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

#include "backends/window/cores/frame_geometry.h"
#include "backends/window/cores/present_pacing.h"

namespace updrift {
namespace {

// The letterbox is left, top, width and height. A prescaled size of 0 by 0 means that no
// intermediate scaling is needed.
struct GeometryCase {
    const char* name;
    PixelSize drawable;
    PixelRect letterbox;
    PixelSize prescaled;
};

std::ostream& operator<<(std::ostream& out, const GeometryCase& c) { return out << c.name; }

class FrameGeometryFor : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(FrameGeometryFor, LetterboxesAndPrescales) {
    const FrameGeometry geometry = frame_geometry(GetParam().drawable);
    EXPECT_EQ(geometry.letterbox, GetParam().letterbox);
    EXPECT_EQ(geometry.prescaled, GetParam().prescaled);
}

// The picture is shown at 4:3, centred, with fractions cut: a height of 50 gives a width of 66,
// and (100 - 66) / 2 leaves 17 at the left. The prescaled size is the next whole multiple of 320
// by 200 on each axis: 960 by 720 is 3 and 3.6 times, so 3 and 4, giving 960 by 800. At 1600 by
// 1200 both factors are whole, 5 and 6, so there is none.
INSTANTIATE_TEST_SUITE_P(
    Drawables, FrameGeometryFor,
    ::testing::Values(
        GeometryCase{"default_window", {960, 720}, {0, 0, 960, 720}, {960, 800}},
        // A HiDPI display draws a 960 x 720 window into twice the pixels.
        GeometryCase{"hidpi_default_window", {1920, 1440}, {0, 0, 1920, 1440}, {1920, 1600}},
        GeometryCase{"whole_multiple_5_by_6", {1600, 1200}, {0, 0, 1600, 1200}, {0, 0}},
        GeometryCase{"wide_bars_left_and_right", {1280, 720}, {160, 0, 960, 720}, {960, 800}},
        GeometryCase{"tall_bars_above_and_below", {640, 1000}, {0, 260, 640, 480}, {640, 600}},
        GeometryCase{"odd_laptop_screen", {1366, 768}, {171, 0, 1024, 768}, {1280, 800}},
        GeometryCase{"smallest_window", {320, 240}, {0, 0, 320, 240}, {320, 400}},
        GeometryCase{"smaller_than_the_screen", {100, 50}, {17, 0, 66, 50}, {320, 200}},
        GeometryCase{"nothing_to_draw_into", {0, 0}, {0, 0, 0, 0}, {0, 0}}));

// Runs the window's loop for a while, the screen changing every change_ms
// while the game waits for a key; gives when it presented. Each present
// takes present_ms.
std::vector<double> presents(double change_ms, double until_ms, double present_ms = 0) {
    PresentPacing pacing;
    pacing.set_refresh_hz(60);
    std::vector<double> at;
    double next_change = 0;
    // The clock moves in steps of 0.25 ms, which is where the tolerance of 0.25 in the tests comes
    // from.
    for (double now = 0; now < until_ms; now += 0.25) {
        if (now >= next_change) {
            pacing.redraw();
            next_change += change_ms;
        }
        if (pacing.decide(now).present_now) {
            at.push_back(now);
            pacing.presented(now, now + present_ms);
            // The loop stands still while it presents, so the clock skips that time; changes that
            // fell due meanwhile are reported on the following steps.
            now += present_ms;
        }
    }
    return at;
}

// One second at 60 Hz holds 60 beats, and the ends may add or lose one. Each present is also
// measured from the first one, so that small delays cannot add up to a drift unnoticed.
TEST(PresentPacing, PresentsAtMostOncePerRefreshOnItsBeat) {
    const std::vector<double> at = presents(1, 1000);
    ASSERT_GE(at.size(), 59u);
    ASSERT_LE(at.size(), 61u);
    for (std::size_t i = 1; i < at.size(); ++i) {
        EXPECT_GE(at[i] - at[i - 1], 1000.0 / 60 - 0.25) << i;
        EXPECT_NEAR(at[i], at[0] + static_cast<double>(i) * 1000.0 / 60, 0.25) << i;
    }
}

// A present of 30 ms outlasts the refresh of 16.67 ms. The next one starts as soon as it ends,
// rather than waiting for the old beat at 33.33 ms.
TEST(PresentPacing, ASlowPresentStartsANewBeatInsteadOfCatchingUp) {
    const std::vector<double> at = presents(1, 500, 30);
    ASSERT_GE(at.size(), 10u);
    for (std::size_t i = 1; i < at.size(); ++i) EXPECT_NEAR(at[i] - at[i - 1], 30, 0.25) << i;
}

TEST(PresentPacing, ShowsAChangeAfterAQuietSpellAtOnce) {
    PresentPacing pacing;
    pacing.set_refresh_hz(60);
    pacing.redraw();
    ASSERT_TRUE(pacing.decide(0).present_now);
    pacing.presented(0, 0);
    const PresentDecision nothing_new = pacing.decide(5000);
    EXPECT_FALSE(nothing_new.present_now);
    // With nothing new the window sleeps for the idle time, but a hand-over must wake it, or a
    // change would wait until that sleep ends.
    EXPECT_EQ(nothing_new.wait_until_ms, 5000 + PresentPacing::idle_wait_ms);
    EXPECT_TRUE(nothing_new.wake_on_handover);
    pacing.redraw();
    EXPECT_TRUE(pacing.decide(5000).present_now);
    pacing.presented(5000, 5000);
    pacing.redraw();
    // Only 10 ms after the last present the change has to wait, until 5016.67.
    const PresentDecision too_soon = pacing.decide(5010);
    EXPECT_FALSE(too_soon.present_now);
    EXPECT_DOUBLE_EQ(too_soon.wait_until_ms, 5000 + 1000.0 / 60);  // the next refresh
}

// A round: the game wakes every pause_ms, hands a new screen over just after
// and sleeps again; each present takes present_ms.
struct RoundCase {
    const char* name;
    double pause_ms;
    double present_ms;
};

std::ostream& operator<<(std::ostream& out, const RoundCase& c) { return out << c.name; }

struct Present {
    double start_ms;
    double end_ms;
};

constexpr double handover_after_wake_ms = 0.05;
constexpr double round_ms = 2000;

// Plays the game and the window as two sleepers on one clock. The game's part runs first in each
// step, so a screen handed over now is seen by the window's decision in the same step.
std::vector<Present> presents_in_a_round(const RoundCase& round) {
    PresentPacing pacing;
    pacing.set_refresh_hz(60);
    std::vector<Present> shown;
    double next_wake = 0;
    double window_sleeps_until = 0;
    bool window_wakes_on_handover = false;
    for (double now = 0; now < round_ms; now += 0.05) {
        if (now >= next_wake + handover_after_wake_ms) {
            next_wake += round.pause_ms;
            pacing.redraw();
            // The pacing learns of the next wake at the hand-over, before it decides, so it can
            // judge whether a present would still be running then.
            pacing.game_pauses(now, next_wake);
            // A hand-over cuts the sleep short only if the last decision asked for it. During a
            // present the flag is false, because a present cannot be interrupted.
            if (window_wakes_on_handover) window_sleeps_until = now;
        }
        if (now < window_sleeps_until) continue;
        const PresentDecision decision = pacing.decide(now);
        if (decision.present_now) {
            shown.push_back({now, now + round.present_ms});
            pacing.presented(now, now + round.present_ms);
            window_sleeps_until = now + round.present_ms;
            window_wakes_on_handover = false;
        } else {
            window_sleeps_until = decision.wait_until_ms;
            window_wakes_on_handover = decision.wake_on_handover;
        }
    }
    return shown;
}

class PresentsInARound : public ::testing::TestWithParam<RoundCase> {};

TEST_P(PresentsInARound, KeepClearOfTheGamesWakesAndStillCome) {
    const RoundCase& round = GetParam();
    const std::vector<Present> shown = presents_in_a_round(round);
    // The game cannot show more than one screen per pause: a pause of 27.464 ms allows about 36 a
    // second, while one of 5.149 ms is held to the 60 of the display.
    const double frames_per_second = std::min(60.0, 1000 / round.pause_ms);
    // On the refresh's beat, each present at most one pause after its beat.
    EXPECT_GE(static_cast<double>(shown.size()), 0.9 * frames_per_second * round_ms / 1000);
    EXPECT_LE(static_cast<double>(shown.size()), 60 * round_ms / 1000 + 1);
    // Decides which rule applies below. A present of 3 ms can fit into a pause of 5.149 ms; one of
    // 8 ms cannot, whatever the margin.
    const bool a_present_fits =
        round.present_ms + PresentPacing::wake_margin_ms + handover_after_wake_ms <= round.pause_ms;
    for (std::size_t i = 1; i < shown.size(); ++i) {
        const Present& present = shown[i];
        // A present may be put off by up to one pause and the next may be on its beat, so the gap
        // can shrink by that much: 16.67 - 5.149 leaves about 11.52 ms.
        EXPECT_GE(present.start_ms - shown[i - 1].start_ms, 1000.0 / 60 - round.pause_ms) << i;
        // Wakes fall on multiples of the pause, so this is the last wake before the end, and it
        // must not lie after the start. With 5.149, a present from 16 to 19 has its last wake at
        // 15.447 and passes; one from 14 to 17 would have that wake inside it.
        const double wake_before_end = std::floor(present.end_ms / round.pause_ms) * round.pause_ms;
        const double time_into_pause =
            present.start_ms - std::floor(present.start_ms / round.pause_ms) * round.pause_ms;
        if (a_present_fits) {
            EXPECT_LE(wake_before_end, present.start_ms) << "a wake inside present " << i;
        } else {
            // A present longer than the pause must overlap a wake, so it has to start right after
            // a hand-over, early in the pause.
            EXPECT_LE(time_into_pause, handover_after_wake_ms + PresentPacing::wake_margin_ms)
                << "present " << i << " not right after a hand-over";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Levels, PresentsInARound,
    ::testing::Values(RoundCase{"level_5_quick_present", 5.149, 0.3},
                      RoundCase{"level_5_slow_present", 5.149, 3},
                      RoundCase{"level_5_present_longer_than_a_pause", 5.149, 8},
                      RoundCase{"level_4", 10.299, 4}, RoundCase{"level_1", 27.464, 1}));

// A rate of 0 gives no usable interval, so 60 Hz stands in. Setting a real rate afterwards must
// replace that fallback.
TEST(PresentPacing, AnUnknownRefreshRateCountsAsSixtyHertz) {
    PresentPacing pacing;
    pacing.set_refresh_hz(0);
    EXPECT_DOUBLE_EQ(pacing.interval_ms(), 1000.0 / 60);
    pacing.set_refresh_hz(144);
    EXPECT_DOUBLE_EQ(pacing.interval_ms(), 1000.0 / 144);
}

}  // namespace
}  // namespace updrift
