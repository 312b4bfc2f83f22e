// The game's clock, which moves only while the game waits: to the end of a
// pause in play_tone, or on to a key when the game waits for one. It is the
// headless runner's own clock. A back end that runs on real time (the window,
// the page) keeps it beside its real clock, and hands the player's keys to
// the keyboard queue only where this clock moves on, so that each key can be
// recorded at the moment of this clock at which the headless runner hands the
// same key to the same poll. docs/HACKING.md tells why that is exact.
#pragma once

#include <cstddef>
#include <string>

#include "host/trace.h"

namespace updrift {

// Milliseconds since the program started, on the game's clock.
double game_clock_ms();
// For the headless back end, whose clock this is: moves it on to t_ms.
void set_game_clock_ms(double t_ms);

// The time of day, in seconds since midnight, when the game's clock stood at
// 0; clock_seconds counts on from it with the game's clock. Unless set, it is
// read from the back end the first time it is needed.
double time_of_day_at_start_seconds();
void set_time_of_day_at_start(double seconds);

// For back ends on real time: a key the player typed. It waits in transit
// until the game's clock next moves on, then enters the keyboard queue (or is
// dropped when 15 keys already wait there).
void key_arrived(const std::string& key);
std::size_t keys_in_transit();

// The most keys a back end on real time holds for the game until it passes
// them to key_arrived: a game too busy to take its keys loses further keys,
// as in a full buffer.
inline constexpr std::size_t max_keys_held_for_game = 64;

// From now on every key that enters the keyboard queue is written to sink as
// a key script line at the game's clock, after a first line with the time of
// day the clock started from: "updrift-sim --replay" plays it again.
void start_recording(LineSink* sink);

// A key text as a key script writes it: a printable character as itself,
// "Space", "ext:N" for an extended key, "chr:N" for any other character.
std::string key_script_word(const std::string& key);

}  // namespace updrift
