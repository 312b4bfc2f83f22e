/*
 * Feeds SpunTail made-up wakes, late or on time, and checks when it chooses to spin the tail of a
 * sleep. No test really sleeps, so the results depend on the order of the wakes alone. Each wake
 * is reported with woke(), and a tail_ms() of 0 means that the next tail is not spun.
 */
#include "backends/window/cores/spun_tail.h"

#include <gtest/gtest.h>

#include <ostream>

namespace updrift {
namespace {

// Wakes of a machine: every late_every-th sleep wakes 1.5 ms late (other
// threads had the processor), the others on time.
struct MachineCase {
    const char* name;
    int late_every;  // 0: never late
    // Of the wakes: the least share on which the tail is spun, and the most
    // that come late while it is.
    double least_spun_share;
    // Both shares are of all wakes, not of the late or the spun ones. With 100,000 wakes, 0.001
    // allows 100 late ones while spinning.
    double most_late_spun_share;
};

std::ostream& operator<<(std::ostream& out, const MachineCase& c) { return out << c.name; }

class SpunTailOn : public ::testing::TestWithParam<MachineCase> {};

TEST_P(SpunTailOn, SpinsWhereItPaysAndSeldomWhereItCosts) {
    constexpr int wakes = 100'000;
    SpunTail tail;
    int spun = 0;
    int late_spun = 0;
    for (int wake = 1; wake <= wakes; ++wake) {
        // The test for 0 comes first and keeps the remainder from dividing by zero.
        const bool late = GetParam().late_every > 0 && wake % GetParam().late_every == 0;
        // Asked before this wake is reported, because woke() may change the choice, and the wake
        // must be counted under the choice it was slept with.
        const bool spinning = tail.tail_ms() > 0;
        spun += spinning ? 1 : 0;
        late_spun += spinning && late ? 1 : 0;
        tail.woke(late ? 1.5 : 0.05);
    }
    EXPECT_GE(spun, GetParam().least_spun_share * wakes);
    EXPECT_LE(late_spun, GetParam().most_late_spun_share * wakes);
}

// One late wake in 5000 makes 20 in the run, too few to give up spinning, so 95,000 wakes must be
// spun. One in fifty makes 2000, of which at most 100 may meet a spun tail.
INSTANTIATE_TEST_SUITE_P(Machines, SpunTailOn,
                         ::testing::Values(MachineCase{"quiet", 0, 1.0, 0.0},
                                           MachineCase{"a_late_wake_in_five_thousand", 5000, 0.95,
                                                       0.001},
                                           MachineCase{"a_late_wake_in_fifty", 50, 0.0, 0.001},
                                           MachineCase{"a_late_wake_in_three", 3, 0.0, 0.001},
                                           MachineCase{"every_wake_late", 1, 0.0, 0.0001}),
                         ::testing::PrintToStringParamName());

TEST(SpunTail, StopsAtTheFirstLateWakeAndStartsAgainOnceQuiet) {
    SpunTail tail;
    for (int wake = 0; wake < 10'000; ++wake) tail.woke(0.05);
    tail.woke(1.5);
    EXPECT_EQ(tail.tail_ms(), 0);
    int quiet_wakes = 0;
    // The cap ends the loop if spinning never starts again, and the comparison below then fails.
    while (tail.tail_ms() == 0 && quiet_wakes < 100'000) {
        tail.woke(0.05);
        ++quiet_wakes;
    }
    EXPECT_EQ(quiet_wakes, SpunTail::first_quiet_spell);
}

TEST(SpunTail, AfterALongBusySpellStartsAgainWithinTheLongestQuietSpell) {
    SpunTail tail;
    // Wake 100,000 is itself late, so the quiet wakes counted below start straight after a late
    // one.
    for (int wake = 1; wake <= 100'000; ++wake) tail.woke(wake % 10 == 0 ? 1.5 : 0.05);
    int quiet_wakes = 0;
    while (tail.tail_ms() == 0 && quiet_wakes < 100'000) {
        tail.woke(0.05);
        ++quiet_wakes;
    }
    EXPECT_LE(quiet_wakes, SpunTail::longest_quiet_spell);
}

}  // namespace
}  // namespace updrift
