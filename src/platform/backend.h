// What a back end gives the platform layer. Two exist: the SDL2 window with
// sound and the headless twin with a virtual clock; an executable links one.
// The game itself never sees this header.
#pragma once

#include <string_view>

namespace updrift::backend {

// Opens the window and the audio device (headless: nothing to open).
void start();
// Milliseconds on a monotonic clock (headless: the virtual clock).
double now_ms();
// Hands keys that have arrived to keyboard_push, without waiting.
void pump_events();
// Lets time pass until now_ms() >= t_ms; keeps the window alive meanwhile.
void wait_until_ms(double t_ms);
// The game is polling an empty keyboard with nothing else to do: block until
// input may have arrived (headless: jump to the next scripted key, or end).
void wait_for_input();
// The speaker plays a square wave of freq_hz from start_ms to end_ms.
void speaker(double freq_hz, double start_ms, double end_ms);
// Seconds since midnight of the local time of day, with fractions.
double time_of_day_seconds();
// One event of the trace (headless only; the window ignores it).
void trace(std::string_view line);
// Puts the display back the way it was found: closes the window.
void finish();

}  // namespace updrift::backend
