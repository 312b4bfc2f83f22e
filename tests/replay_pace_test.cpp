/*
 * Checks how real time is turned into replay time when the watcher pauses or changes speed. Each
 * case applies its presses in order to a new ReplayPace, then asks for the replay's clock at one
 * real moment and for the real moment at which a later replay time comes. All times are
 * milliseconds, and the presses are listed in rising real time.
 */
#include "host/replay_pace.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <vector>

namespace updrift {
namespace {

// The real moment given for a wait that cannot end while paused; infinity equals itself, so
// EXPECT_EQ can compare it.
constexpr double never_ms = std::numeric_limits<double>::infinity();

// What the watcher does, at a real moment.
struct Press {
    enum class Kind { pause, speed };
    Kind kind;
    double real_ms;
};

struct PaceCase {
    const char* name;
    std::vector<Press> presses;
    double real_ms;          // then, at this real moment:
    double replay_ms;        // the replay's clock
    double later_replay_ms;  // and a moment of the replay's clock ahead
    double later_real_ms;    // which comes at this real moment
    int speed;
    bool sound_plays;
};

// This also supplies the test names through PrintToStringParamName, so each name must be unique
// and hold only letters, digits and underscores.
std::ostream& operator<<(std::ostream& out, const PaceCase& c) { return out << c.name; }

class ReplayPaceCase : public ::testing::TestWithParam<PaceCase> {};

TEST_P(ReplayPaceCase, Is) {
    const PaceCase& c = GetParam();
    ReplayPace pace;
    for (const Press& press : c.presses) {
        if (press.kind == Press::Kind::pause) pace.toggle_pause(press.real_ms);
        else pace.next_speed(press.real_ms);
    }
    EXPECT_DOUBLE_EQ(pace.replay_ms(c.real_ms), c.replay_ms);
    EXPECT_EQ(pace.real_ms_for(c.later_replay_ms), c.later_real_ms);
    EXPECT_EQ(pace.speed(), c.speed);
    EXPECT_EQ(pace.sound_plays(), c.sound_plays);
}

constexpr auto pause = Press::Kind::pause;
constexpr auto speed = Press::Kind::speed;

// Each stretch between presses counts at its own speed. In "4x", 100 ms at 1x, 100 at 2x and 100
// at 4x give 100 + 200 + 400 = 700; replay time 1100 is 400 further on, which takes 100 real ms
// and so comes at 400. In "a_pause_at_4x_resumes_at_4x" the clock stands at 400 from real 100 to
// 1000, then reaches 800 at 1100.
INSTANTIATE_TEST_SUITE_P(
    Presses, ReplayPaceCase,
    ::testing::Values(
        PaceCase{
            "at_first_it_plays_at_the_pace_it_was_played", {}, 1000, 1000, 1500, 1500, 1, true},
        PaceCase{"twice_as_fast_from_the_press_on", {{speed, 100}}, 200, 300, 500, 300, 2, false},
        PaceCase{"4x", {{speed, 100}, {speed, 200}}, 300, 700, 1100, 400, 4, false},
        PaceCase{"8x", {{speed, 100}, {speed, 200}, {speed, 300}}, 400, 1500, 2300, 500, 8, false},
        PaceCase{"after_8x_back_to_1x_without_a_jump",
                 {{speed, 100}, {speed, 200}, {speed, 300}, {speed, 400}},
                 500,
                 1600,
                 1700,
                 600,
                 1,
                 true},
        PaceCase{"a_pause_holds_the_clock_and_no_wait_ends",
                 {{pause, 100}},
                 5000,
                 100,
                 100.5,
                 never_ms,
                 1,
                 false},
        PaceCase{"resumed_it_goes_on_from_where_it_stood",
                 {{pause, 100}, {pause, 5000}},
                 5100,
                 200,
                 300,
                 5200,
                 1,
                 true},
        PaceCase{"a_pause_at_4x_resumes_at_4x",
                 {{speed, 0}, {speed, 0}, {pause, 100}, {pause, 1000}},
                 1100,
                 800,
                 1200,
                 1200,
                 4,
                 false},
        PaceCase{"the_speed_steps_while_paused_and_holds_the_clock",
                 {{pause, 100}, {speed, 300}},
                 900,
                 100,
                 200,
                 never_ms,
                 2,
                 false}),
    ::testing::PrintToStringParamName());

}  // namespace
}  // namespace updrift
