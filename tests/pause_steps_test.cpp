/*
 * Checks how a timed pause is cut into sleeps and a final spin, without any real waiting. The
 * table asks next_pause_step for a single step at a given time and compares its kind and target
 * time. The walk at the end feeds each step's target back in as the new time, with some lateness
 * added, until the pause is over. It thus shows that the steps fit together and still finish at
 * the exact end.
 */
#include "backends/window/cores/pause_steps.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace updrift {
namespace {

using Kind = PauseStep::Kind;

struct StepCase {
    const char* name;
    // Both now_ms and end_ms count from the start of the pause, so a step's until_ms is a point in
    // time and not a length.
    double now_ms;
    double end_ms;
    // The length of the stretch before the end that is spun instead of slept: with 0.25 and an end
    // of 10.296, sleeping stops at 10.046.
    double spun_tail_ms;
    // While this is false a sleep lasts just 1 ms, so that the screen can be offered again soon; a
    // pause past its end is over all the same.
    bool handed_over;
    Kind kind;
    double until_ms;
};

// PrintToStringParamName builds the test names from this output, so each name must be unique and
// hold only letters, digits and underscores.
std::ostream& operator<<(std::ostream& out, const StepCase& c) { return out << c.name; }

class NextPauseStep : public ::testing::TestWithParam<StepCase> {};

TEST_P(NextPauseStep, Is) {
    const StepCase& c = GetParam();
    const PauseStep step = next_pause_step(c.now_ms, c.end_ms, c.spun_tail_ms, c.handed_over);
    EXPECT_EQ(step.kind, c.kind);
    // A step that is over has no target time, so the 0 in those rows is not compared.
    if (c.kind != Kind::over) {
        EXPECT_DOUBLE_EQ(step.until_ms, c.until_ms);
    }
}

// A level-4 pause of 10.296 ms, and a level-1 one of 27.456 ms.
INSTANTIATE_TEST_SUITE_P(
    Pauses, NextPauseStep,
    ::testing::Values(
        StepCase{"sleeps_to_the_last_stretch", 0, 10.296, 0, true, Kind::sleep, 7.996},
        StepCase{"then_sleeps_the_last_stretch", 7.996, 10.296, 0, true, Kind::sleep, 10.296},
        StepCase{"an_early_wake_that_came_late_sleeps_the_rest", 9.3, 10.296, 0, true, Kind::sleep,
                 10.296},
        StepCase{"the_last_sleep_stops_where_the_tail_is_spun", 7.996, 10.296, 0.25, true,
                 Kind::sleep, 10.046},
        StepCase{"the_tail_is_spun_to_the_end", 10.046, 10.296, 0.25, true, Kind::spin, 10.296},
        StepCase{"a_long_pause_wakes_every_20_ms", 0, 27.456, 0, true, Kind::sleep, 20},
        StepCase{"a_screen_not_yet_taken_is_offered_again_in_1_ms", 0, 10.296, 0, false,
                 Kind::sleep, 1},
        StepCase{"a_pause_shorter_than_the_last_stretch_sleeps_once", 0, 1.5, 0, true, Kind::sleep,
                 1.5},
        StepCase{"at_the_end_it_is_over", 10.296, 10.296, 0.25, true, Kind::over, 0},
        StepCase{"past_the_end_it_is_over", 11, 10.296, 0, false, Kind::over, 0}),
    ::testing::PrintToStringParamName());

// Walks a pause whose wakes before the last stretch each come late_ms late,
// and the rest on time, and gives the times its steps were for.
std::vector<double> walk_pause(double end_ms, double spun_tail_ms, double late_ms) {
    std::vector<double> untils;
    double now_ms = 0;
    // The limit of 10 steps ends the walk even if next_pause_step never reports the end; the size
    // check in expect_untils then fails.
    for (PauseStep step = next_pause_step(now_ms, end_ms, spun_tail_ms, true);
         step.kind != Kind::over && untils.size() < 10;
         step = next_pause_step(now_ms, end_ms, spun_tail_ms, true)) {
        untils.push_back(step.until_ms);
        // Only wakes up to the start of the last stretch come late. The 1e-9 counts a wake exactly
        // at that border as late despite rounding.
        now_ms = step.until_ms + (step.until_ms < end_ms - last_sleep_ms + 1e-9 ? late_ms : 0);
    }
    return untils;
}

// ASSERT_EQ leaves this function when the sizes differ, so the loop cannot read past the end of
// expected.
void expect_untils(const std::vector<double>& untils, const std::vector<double>& expected) {
    ASSERT_EQ(untils.size(), expected.size());
    for (std::size_t i = 0; i < untils.size(); ++i) EXPECT_NEAR(untils[i], expected[i], 1e-9);
}

TEST(PauseSteps, AnEarlyWakeThatWaitsForTheNextTickStillEndsThePauseOnTime) {
    // A wake at 250 Hz waits at most 1.3 ms for the tick.
    expect_untils(walk_pause(27.456, 0, 1.3), {20, 25.156, 27.456});
    // The first sleep ends at 5.148 - 2.3 = 2.848 and wakes at 4.148; the next runs to 4.898, and
    // the last 0.25 ms are spun.
    expect_untils(walk_pause(5.148, 0.25, 1.3), {2.848, 4.898, 5.148});
}

}  // namespace
}  // namespace updrift
