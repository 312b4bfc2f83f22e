// How the window's game thread gets through a pause: it sleeps, wakes once
// a little before the end and sleeps the rest, and may spin the very end
// (SpunTail). On the way it wakes at least every 20 ms, to notice a closed
// window, and every millisecond while the window's thread has not yet taken
// the screen it was offered.
//
// Why the wake before the end: with every core busy, the wake that ends a long
// sleep, one that follows a frame's work, is the one most often kept waiting
// for the system's next tick. A wake that follows another by a couple of
// milliseconds, with next to nothing done in between, is kept waiting far
// more seldom. An early wake that comes late still comes within the last
// stretch, so the pause ends on time. bench/window_pacing.sh counts the late
// frames.
#pragma once

#include <chrono>

namespace updrift {

struct PauseStep {
    enum class Kind { over, sleep, spin };
    Kind kind = Kind::over;
    double until_ms = 0;
};

inline constexpr double longest_pause_sleep_ms = 20;
inline constexpr std::chrono::milliseconds handover_retry{1};
// Long enough to take in a wake that waited for the next tick, and short
// enough that the last sleep itself seldom waits.
inline constexpr double last_sleep_ms = 2.3;

// What to do at now_ms in a pause that ends at end_ms, with spun_tail_ms of
// its end to spin, and the screen with the window's thread or not.
PauseStep next_pause_step(double now_ms, double end_ms, double spun_tail_ms, bool handed_over);

}  // namespace updrift
