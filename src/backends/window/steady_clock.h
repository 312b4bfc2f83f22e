// The window's one clock: milliseconds on the monotonic clock since the
// program started. The game's pauses, the sound and the presents all keep to
// it, so the game keeps its timing with or without a sound device.
#pragma once

namespace updrift::window {

double steady_ms();
// Asks the system to wake the calling thread from its sleeps on time: with
// no timer slack, and with the shortest time slice, so that on a busy machine
// a wake seldom waits for the thread running there to use up its slice.
// Threads started after inherit it.
void ask_to_wake_on_time();
void ask_for_the_usual_slice();
void sleep_until_steady_ms(double t_ms);
// Keeps the processor until then: for the last fraction of a millisecond of
// a wait, which a sleep would overshoot by the system's wake-up latency.
void spin_until_steady_ms(double t_ms);

}  // namespace updrift::window
