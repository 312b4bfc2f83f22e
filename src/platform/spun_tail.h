// How much of the end of a pause the window's game thread spins instead of
// sleeping. A sleep wakes when the system gets round to it, often a tenth of
// a millisecond late, and the shortest frame pause is 5.1 ms; spinning the
// last quarter of a millisecond makes the wake exact. But on a busy machine
// the scheduler counts the spun time against the thread, and its next wake
// then waits for another thread's whole time slice, milliseconds. So the
// tail is spun only while sleeps come back on time.
#pragma once

namespace updrift {

class SpunTail {
public:
    static constexpr double spun_ms = 0.25;
    // The share of recent wakes later than the tail at which spinning stops,
    // and the lower one at which it starts again.
    static constexpr double stop_share = 0.03;
    static constexpr double start_share = 0.01;

    // The part of a pause to spin: spun_ms or none.
    double tail_ms() const { return spinning_ ? spun_ms : 0; }
    // A sleep woke late_ms after the time it asked for.
    void woke(double late_ms);

private:
    double late_share_ = 0;  // of recent wakes, over about the last hundred
    bool spinning_ = true;
};

}  // namespace updrift
