// What a back end gives the platform layer. Three exist: the SDL2 window with
// sound, the headless twin with a virtual clock, and the web page. Each is a
// Backend that its program hands to use() before anything else runs; the
// platform layer then reaches it only through the free functions below, so the
// game's library depends on no back end, and each back end on the game's
// library alone. The game itself never sees this header. docs/HACKING.md
// tells who calls each function, on which thread, and whether it may block.
#pragma once

namespace updrift::backend {

class Backend {
public:
    virtual ~Backend() = default;
    // Opens the window and the audio device (headless: nothing to open).
    virtual void start() = 0;
    // Milliseconds on a monotonic clock (headless: the game's clock,
    // game_clock.h).
    virtual double now_ms() = 0;
    // Hands keys that have arrived to key_arrived (key_transit.h), without
    // waiting (headless: the scripted keys that are due, straight to
    // keyboard_push).
    virtual void pump_events() = 0;
    // Lets time pass until now_ms() >= t_ms; keeps the window alive meanwhile.
    virtual void wait_until_ms(double t_ms) = 0;
    // The game is polling an empty keyboard with nothing else to do: block
    // until input may have arrived (headless: jump to the next scripted key,
    // or end). Called again for as long as no key has come.
    virtual void wait_for_input() = 0;
    // The speaker plays a square wave of freq_hz from start_ms to end_ms on
    // now_ms()'s clock; a frequency of 0 is a silent pause. A tone starting
    // before the end of an earlier one replaces the rest of it.
    virtual void speaker(double freq_hz, double start_ms, double end_ms) = 0;
    // Seconds since midnight of the local time of day, with fractions. Read
    // once, when the game's clock starts (game_clock.h).
    virtual double time_of_day_seconds() = 0;
    // Puts the display back the way it was found: closes the window.
    virtual void finish() = 0;
};

// From now on the platform layer uses this back end; it must outlive its use.
// Until a program makes its choice, a back end without clock, keys or sound
// stands in, which ends the program when it would wait for a key.
void use(Backend& backend);
Backend& in_use();

// The platform layer's calls, to the back end in use.
inline void start() { in_use().start(); }
inline double now_ms() { return in_use().now_ms(); }
inline void pump_events() { in_use().pump_events(); }
inline void wait_until_ms(double t_ms) { in_use().wait_until_ms(t_ms); }
inline void wait_for_input() { in_use().wait_for_input(); }
inline void speaker(double freq_hz, double start_ms, double end_ms) {
    in_use().speaker(freq_hz, start_ms, end_ms);
}
inline double time_of_day_seconds() { return in_use().time_of_day_seconds(); }
inline void finish() { in_use().finish(); }

}  // namespace updrift::backend
