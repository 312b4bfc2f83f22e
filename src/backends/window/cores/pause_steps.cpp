/*
 * Works out one step of a pause from its arguments alone, for a caller that asks again after each
 * step.
 */
#include "backends/window/cores/pause_steps.h"

#include <algorithm>

namespace updrift {

PauseStep next_pause_step(double now_ms, double end_ms, double spun_tail_ms, bool handed_over) {
    if (now_ms >= end_ms) return {PauseStep::Kind::over};
    const double spin_from_ms = end_ms - spun_tail_ms;
    if (now_ms >= spin_from_ms) return {PauseStep::Kind::spin, end_ms};
    const double last_sleep_from_ms = end_ms - last_sleep_ms;
    // With the screen handed over, end_ms 100 and a 0.25 tail, now_ms 90 sleeps to 97.7 and 98 to
    // 99.75.
    const double sleep_to_ms = now_ms < last_sleep_from_ms ? last_sleep_from_ms : spin_from_ms;
    const double longest_ms =
        handed_over ? longest_pause_sleep_ms
                    : std::chrono::duration<double, std::milli>(handover_retry).count();
    return {PauseStep::Kind::sleep, std::min(sleep_to_ms, now_ms + longest_ms)};
}

}  // namespace updrift
