#include <gtest/gtest.h>

#include "host/backend.h"
#include "host/host.h"
#include "platform/platform.h"
#include "test_support.h"

namespace updrift {
namespace {

using testing::events;
using testing::keys_at;
using testing::run_headless;

const double timer_step_ms = 1000 * 2048 / 1193180.0;

TEST(Keyboard, KeysComeOldestFirstAndAtMostFifteenWait) {
    headless::start({});
    EXPECT_EQ(read_key(), "");
    keyboard_push("a");
    keyboard_push(std::string{'\0', 'K'});
    EXPECT_EQ(read_key(), "a");
    EXPECT_EQ(read_key(), (std::string{'\0', 'K'}));
    for (int i = 0; i < 20; ++i) keyboard_push(std::string(1, static_cast<char>('A' + i)));
    EXPECT_EQ(keys_waiting(), 15u);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(read_key(), std::string(1, static_cast<char>('A' + i)));
    EXPECT_EQ(events("key")[1], "key\text:75");
}

TEST(Sound, EachCallWaitsForThePreviousSoundToAllButRunOut) {
    headless::start({});
    play_tone(0, 0.5f);
    EXPECT_EQ(backend::now_ms(), 0);  // the first does not wait
    play_tone(0, 0.5f);
    // 0.5 tick = 11 units = 16 steps; queued with one step left.
    EXPECT_NEAR(backend::now_ms(), 15 * timer_step_ms, 1e-9);
    for (int frame = 0; frame < 100; ++frame) play_tone(0, 0.1f);  // 2 units = 3 steps
    EXPECT_NEAR(backend::now_ms(), (32 + 3 * 99 - 1) * timer_step_ms, 1e-6);
}

// Each tone line carries the moment the sound starts to play, which is when
// the one before it runs out, a timer step after it was queued.
TEST(Sound, TheTraceStampsASoundWhenItStartsToPlay) {
    headless::start({});
    play_tone(425, 1);
    play_tone(0, 0.8f);
    play_tone(425, 1);
    const std::vector<std::string>& trace = headless::trace_lines();
    ASSERT_EQ(trace.size(), 3u);
    EXPECT_EQ(trace[0], "0.000\ttone\t425\t1");
    EXPECT_EQ(trace[1].substr(0, 14), "56.642\ttone\t0\t");  // 33 steps
    EXPECT_EQ(trace[2].substr(0, 8), "102.985\t");           // and 27 more
    EXPECT_NEAR(backend::now_ms(), 59 * timer_step_ms, 1e-9);
}

TEST(Sound, ZeroUnitsQueueNothingAndOneTickIsThirtyThreeSteps) {
    headless::start({});
    play_tone(425, 0.01f);  // rounds to 0 units
    EXPECT_TRUE(events("tone").empty());
    play_tone(425, 1);
    play_tone(0, 1);
    EXPECT_NEAR(backend::now_ms(), 32 * timer_step_ms, 1e-9);
}

TEST(Sound, FrequenciesBelowThirtySevenAndNegativeDurationsAreRefused) {
    struct Tone {
        float freq_hz, ticks;
    };
    for (const Tone t : {Tone{20, 1}, Tone{1, 1}, Tone{36, 1}, Tone{440, -1}}) {
        run_headless([&] { play_tone(t.freq_hz, t.ticks); });
        EXPECT_EQ(events("stop"), std::vector<std::string>{"stop\tIllegal function call"})
            << t.freq_hz;
    }
    for (const Tone t : {Tone{0, 1}, Tone{37, 1}, Tone{32767, 0}}) {
        EXPECT_STREQ(run_headless([&] { play_tone(t.freq_hz, t.ticks); }).reason, "returned")
            << t.freq_hz;
    }
}

TEST(Clock, TimeOfDayMovesWithTheVirtualClockInHundredths) {
    headless::Options options;
    options.clock_seconds = 43200.5;
    headless::start(options);
    EXPECT_EQ(clock_seconds(), 43200.5f);
    backend::wait_until_ms(1234.5);
    EXPECT_EQ(clock_seconds(), 43201.73f);
}

// A time given in hundredths reads back as those hundredths, though seconds
// times 100 is not exact in a double (0.29 * 100 is just below 29).
TEST(Clock, KeepsTheHundredthsItWasGiven) {
    const std::pair<double, float> cases[] = {
        {0.29, 0.29f},  {0.57, 0.57f},  {1.15, 1.15f},     {4.35, 4.35f}, {86399.99, 86399.99f},
        {0.294, 0.29f}, {0.296, 0.30f}, {86399.996, 0.0f},  // the nearest, and a new day
    };
    for (const auto& [given, expected] : cases) {
        headless::Options options;
        options.clock_seconds = given;
        headless::start(options);
        EXPECT_EQ(clock_seconds(), expected) << given;
    }
}

TEST(Random, SequenceBeforeAndAfterSeeding) {
    headless::start({});
    // Unseeded, from 0x50000.
    EXPECT_EQ(random(),
              static_cast<float>(((0x50000ull * 0xFD43FD + 0xC39EC3) & 0xFFFFFF) / 16777216.0));
    headless::start({});
    seed_random(43200.5f);  // the double's high words 0x40E5 ^ 0x1810 become bits 8 to 23
    const float expected[] = {13418435 / 16777216.0f, 273274 / 16777216.0f, 13993045 / 16777216.0f,
                              6989252 / 16777216.0f};
    for (const float e : expected) EXPECT_EQ(random(), e);
    seed_random(0);  // keeps bits 0 to 7 of the state (0xC4 after those four values)
    EXPECT_EQ(random(),
              static_cast<float>(((0xC4ull * 0xFD43FD + 0xC39EC3) & 0xFFFFFF) / 16777216.0));
}

TEST(Random, ValuesStayBelowOne) {
    headless::start({});
    seed_random(12345.67f);
    for (int i = 0; i < (1 << 24) / 64; ++i) {
        const float r = random();
        ASSERT_GE(r, 0.0f);
        ASSERT_LT(r, 1.0f);
    }
}

}  // namespace
}  // namespace updrift
