/*
 * Keeps the game's time and its distance from the real clock, so that either time gives the other
 * by one addition or subtraction.
 */
#include "platform/web/paced_clock.h"

#include <algorithm>
#include <cmath>

namespace updrift::web {

namespace {

constexpr double steps_per_ms = 1000;  // the trace's resolution

}  // namespace

void PacedClock::start(double real_now_ms) {
    game_ms_ = 0;
    real_minus_game_ms_ = real_now_ms;
}

double PacedClock::wait_until(double t_ms, double real_now_ms) {
    game_ms_ = std::max(game_ms_, t_ms);
    const double real_target_ms = real_ms_at(game_ms_);
    // With a lag of 250 ms the distance grows by 250, and the time returned is now.
    if (real_now_ms - real_target_ms > most_lag_ms) real_minus_game_ms_ = real_now_ms - game_ms_;
    return real_ms_at(game_ms_);
}

void PacedClock::waited_for_input(double real_now_ms) {
    const double caught_up_ms = std::ceil((real_now_ms - real_minus_game_ms_) * steps_per_ms);
    // At least one step past the old time, so the clock advances even when the key came at once.
    const double next_step_ms = std::floor(game_ms_ * steps_per_ms) + 1;
    game_ms_ = std::max(caught_up_ms, next_step_ms) / steps_per_ms;
}

}  // namespace updrift::web
