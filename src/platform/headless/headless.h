// The headless back end: an in-memory display, a virtual clock that moves only
// while the game waits, a scripted keyboard, no sound device, and an event
// trace. Used by updrift-sim, the picture tool and the tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace updrift::headless {

struct ScriptedKey {
    double at_ms;     // virtual time at which the key enters the queue
    std::string key;  // a key text, as read_key gives it
};

struct Options {
    double clock_seconds = 0;  // time of day at virtual time 0
    std::vector<ScriptedKey> keys;
    double until_ms = -1;  // end the run at this virtual time; negative: never
    double frame_ms = 0;   // the shortest frame, as on a slower PC; 0: the game's own pace
};

// Reads a key script ("MS KEY" or "MS text:STRING" per line). On a bad line
// returns false with error set to "line N: ...".
bool parse_key_script(std::string_view script, std::vector<ScriptedKey>& keys, std::string& error);

// Resets every platform record and the virtual clock, and arms the script.
void start(const Options& options);

// The trace so far, one event per line without a line end.
const std::vector<std::string>& trace_lines();

// Key texts of the named keys ("Left", "Enter", ...) as read_key gives them;
// empty when the name is unknown.
std::string key_from_name(std::string_view name);

}  // namespace updrift::headless
