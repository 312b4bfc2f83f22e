// The recording of a session: every key that enters the keyboard queue, at
// the game's clock (game_clock.h), as a key script that "updrift-sim
// --replay" plays again.
#pragma once

#include <string>

#include "host/trace.h"

namespace updrift {

// From now on every key that enters the keyboard queue is written to sink as
// a key script line at the game's clock, after a first line with the time of
// day the clock started from; nullptr stops the recording.
void start_recording(LineSink* sink);

// A key text as a key script writes it: a printable character as itself,
// "Space", "ext:N" for an extended key, "chr:N" for any other character.
std::string key_script_word(const std::string& key);

// A key has entered the keyboard queue: written as a line when recording.
void record_key(const std::string& key);
void flush_recording();
// No recording, as at program start.
void reset_recording();

}  // namespace updrift
