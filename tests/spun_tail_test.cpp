#include "platform/spun_tail.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace updrift {
namespace {

// Wakes of a machine: every late_every-th sleep wakes 3 ms late (another
// thread's time slice), the others on time.
struct MachineCase {
    const char* name;
    int late_every;  // 0: never late
    bool spins;
};

std::ostream& operator<<(std::ostream& out, const MachineCase& c) { return out << c.name; }

class SpunTailOn : public ::testing::TestWithParam<MachineCase> {};

TEST_P(SpunTailOn, SpinsOnlyWhileSleepsComeBackOnTime) {
    SpunTail tail;
    for (int wake = 1; wake <= 2000; ++wake) {
        const bool late = GetParam().late_every > 0 && wake % GetParam().late_every == 0;
        tail.woke(late ? 3.0 : 0.05);
    }
    EXPECT_EQ(tail.tail_ms(), GetParam().spins ? SpunTail::spun_ms : 0);
}

INSTANTIATE_TEST_SUITE_P(Machines, SpunTailOn,
                         ::testing::Values(MachineCase{"quiet", 0, true},
                                           MachineCase{"a_late_wake_in_two_hundred", 200, true},
                                           MachineCase{"a_late_wake_in_ten", 10, false},
                                           MachineCase{"every_wake_late", 1, false}),
                         ::testing::PrintToStringParamName());

TEST(SpunTail, StopsOnABusySpellAndStartsAgainOnceQuiet) {
    SpunTail tail;
    int busy_wakes = 0;
    while (tail.tail_ms() > 0 && busy_wakes < 1000) {
        tail.woke(busy_wakes % 4 == 0 ? 3.0 : 0.05);
        ++busy_wakes;
    }
    EXPECT_LT(busy_wakes, 50);  // a busy spell is noticed within a fraction of a second
    int quiet_wakes = 0;
    while (tail.tail_ms() == 0 && quiet_wakes < 1000) {
        tail.woke(0.05);
        ++quiet_wakes;
    }
    EXPECT_GT(quiet_wakes, 50);  // not at the first quiet wake
    EXPECT_LT(quiet_wakes, 500);
}

}  // namespace
}  // namespace updrift
