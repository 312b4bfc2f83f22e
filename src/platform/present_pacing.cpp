#include "platform/present_pacing.h"

#include <algorithm>
#include <cmath>

namespace updrift {

void PresentPacing::set_refresh_hz(double refresh_hz) {
    interval_ms_ = 1000 / (refresh_hz > 0 ? refresh_hz : fallback_refresh_hz);
}

void PresentPacing::redraw() { redraw_needed_ = true; }

bool PresentPacing::due(double now_ms) const { return redraw_needed_ && now_ms >= next_ms_; }

// Keeps to the beat; a present that came late, or the first after a quiet
// spell, starts a new one.
void PresentPacing::presented(double now_ms) {
    redraw_needed_ = false;
    next_ms_ += interval_ms_;
    if (next_ms_ <= now_ms) next_ms_ = now_ms + interval_ms_;
}

int PresentPacing::wait_ms(double now_ms) const {
    if (!redraw_needed_) return idle_wait_ms;
    const double wait = std::ceil(next_ms_ - now_ms);
    return static_cast<int>(std::clamp(wait, 0.0, double{idle_wait_ms}));
}

}  // namespace updrift
