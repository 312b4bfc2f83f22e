// The game's clock for a back end that runs in real time but traces and
// replays like the headless runner: it moves only while the game waits, so a
// key read during a frame carries that frame's time, and a key script made
// from the trace puts it into the same frame again. The real clock follows
// behind it: each wait sleeps until the real time that matches its end, so
// the game's own work between two waits overlaps the pause, as on the PC.
#pragma once

namespace updrift::web {

class PacedClock {
public:
    // Behind by more than this (a tab in the background, a slow machine):
    // the real clock is moved on rather than raced to catch up.
    static constexpr double most_lag_ms = 100;

    // The game's clock starts at 0 now.
    void start(double real_now_ms);
    double game_ms() const { return game_ms_; }
    // The real time at which the game's clock reads game_ms.
    double real_ms_at(double game_ms) const { return game_ms + real_minus_game_ms_; }

    // The game waits until t_ms on its clock: the clock moves there, and the
    // real time to sleep until comes back (in the past when there is no need).
    double wait_until(double t_ms, double real_now_ms);
    // The game waited for input, which came at real_now_ms: the clock moves on
    // by the real time gone by, onto a whole thousandth of a millisecond, so
    // the trace's three decimals give the time exactly.
    void waited_for_input(double real_now_ms);

private:
    double game_ms_ = 0;
    double real_minus_game_ms_ = 0;
};

}  // namespace updrift::web
