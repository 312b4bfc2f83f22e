// The window's one clock: milliseconds on the monotonic clock since the
// program started. The game's pauses, the sound and the presents all keep to
// it, so the game keeps its timing with or without a sound device.
#pragma once

namespace updrift::window {

double steady_ms();
void sleep_until_steady_ms(double t_ms);
// Keeps the processor until then: for the last fraction of a millisecond of
// a wait, which a sleep would overshoot by the system's wake-up latency.
void spin_until_steady_ms(double t_ms);

}  // namespace updrift::window
