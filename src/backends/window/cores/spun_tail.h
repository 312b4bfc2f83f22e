// How much of the end of a pause the window's game thread spins instead of
// sleeping. A sleep wakes when the system gets round to it, late by the
// system's wake-up latency, and the shortest frame pause is 5.1 ms; spinning
// the last quarter of a millisecond makes the wake exact. But on a busy
// machine the scheduler counts the spun time against the thread, and its next
// wakes then wait for other threads, far longer than the spin saved. Even a
// few such wakes are the worst frames of a round. So the tail is spun only on
// a machine whose sleeps all come back on time: one late wake stops it; it
// starts again after a quiet spell, a longer one each time spinning proves
// too costly again soon. bench/window_pacing.sh measures the wakes.
#pragma once

namespace updrift {

class SpunTail {
public:
    static constexpr double spun_ms = 0.25;
    // The wakes on time, in a row, after which spinning is tried again: at
    // first, and at most, once busy spells keep coming back.
    static constexpr int first_quiet_spell = 100;
    static constexpr int longest_quiet_spell = 3200;

    // The part of a pause to spin: spun_ms or none.
    double tail_ms() const { return spinning_ ? spun_ms : 0; }
    // A sleep woke, or a spin ended, late_ms after the time it was for: a
    // spin comes back late when the thread lost the processor while spinning.
    void woke(double late_ms);

private:
    void stop_spinning();
    void came_back_on_time();

    bool spinning_ = true;
    int on_time_in_a_row_ = 0;
    int quiet_spell_ = first_quiet_spell;
};

}  // namespace updrift
