// The game's clock, which moves only while the game waits: to the end of a
// pause in play_tone, or on to a key when the game waits for one. It is the
// headless runner's own clock. A back end that runs on real time (the window,
// the page) keeps it beside its real clock, and hands the player's keys to
// the keyboard queue only where this clock moves on (key_transit.h), so that
// each key can be recorded (recording.h) at the moment of this clock at which
// the headless runner hands the same key to the same poll. docs/HACKING.md
// tells why that is exact.
#pragma once

namespace updrift {

// The length of a day on the clock of the time of day, which starts again
// from 0 at midnight.
inline constexpr double seconds_per_day = 86400;

// Milliseconds since the program started, on the game's clock.
double game_clock_ms();
// For the headless back end, whose clock this is: moves it on to t_ms.
void set_game_clock_ms(double t_ms);

// The time of day, in seconds since midnight, when the game's clock stood at
// 0; clock_seconds counts on from it with the game's clock. Unless set, it is
// read from the back end the first time it is needed.
double time_of_day_at_start_seconds();
void set_time_of_day_at_start(double seconds);

}  // namespace updrift
