#include "backends/window/cores/present_pacing.h"

#include <algorithm>

namespace updrift {

namespace {

// The estimate of a present's length follows a slower present at once and
// a faster one gradually, so one quick present does not invite a collision.
constexpr double present_estimate_decay = 0.95;

}  // namespace

void PresentPacing::set_refresh_hz(double refresh_hz) {
    interval_ms_ = 1000 / (refresh_hz > 0 ? refresh_hz : fallback_refresh_hz);
}

void PresentPacing::redraw() { redraw_needed_ = true; }

void PresentPacing::game_pauses(double handed_over_ms, double wakes_ms) {
    handed_over_ms_ = handed_over_ms;
    game_wakes_ms_ = wakes_ms;
}

bool PresentPacing::fits_before_the_game_wakes(double now_ms) const {
    return now_ms + present_ms_ + wake_margin_ms <= game_wakes_ms_;
}

// The best moment there is when the game's pauses are too short for a
// present to fit into what is left of one.
bool PresentPacing::game_just_began_a_pause(double now_ms) const {
    return handed_over_ms_ >= next_ms_ && now_ms <= handed_over_ms_ + wake_margin_ms;
}

PresentDecision PresentPacing::decide(double now_ms) const {
    if (!redraw_needed_) return {false, now_ms + idle_wait_ms, true};
    if (now_ms < next_ms_) return {false, next_ms_, false};
    if (fits_before_the_game_wakes(now_ms) || game_just_began_a_pause(now_ms)) return {true};
    const double give_up_waiting_ms = game_wakes_ms_ + handover_grace_ms;
    if (now_ms >= give_up_waiting_ms) return {true};
    return {false, give_up_waiting_ms, true};
}

// Keeps to the beat; a present that came late, or the first after a quiet
// spell, starts a new one.
void PresentPacing::presented(double started_ms, double ended_ms) {
    redraw_needed_ = false;
    present_ms_ = std::max(ended_ms - started_ms, present_ms_ * present_estimate_decay);
    next_ms_ += interval_ms_;
    if (next_ms_ <= started_ms) next_ms_ = started_ms + interval_ms_;
}

}  // namespace updrift
