// The headless back end: an in-memory display, the game's clock that moves
// only while the game waits, a scripted keyboard, no sound device, and an
// event trace. Used by updrift-sim, the picture tool and the tests.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "backends/headless/cores/key_script.h"
#include "host/trace.h"

namespace updrift::headless {

struct Options {
    double clock_seconds = 0;  // time of day at the game's clock 0
    // The keys, from a list (in any order) or, when given, read from a script
    // as they fall due (in time order).
    std::vector<ScriptedKey> keys;
    KeyScriptReader* key_script = nullptr;
    double until_ms = -1;  // end the run at this time; negative: never
    double frame_ms = 0;   // the shortest frame, as on a slower PC; 0: the game's own pace
    // Where the trace goes. Without a sink it is kept for trace_lines(),
    // unless keep_trace is false: then there is none.
    LineSink* trace = nullptr;
    bool keep_trace = true;
    // Called wherever a back end on real time looks for keys: at each poll,
    // each wait for a pause and each wait for a key. It may type keys with
    // key_arrived as a player at a window would, and tells whether it has
    // more to type: a wait for a key looks again until it has typed them.
    std::function<bool()> typist;
};

// Resets every platform record and the game's clock, and arms the script.
void start(const Options& options);

// The trace kept so far, one event per line without a line end.
const std::vector<std::string>& trace_lines();

}  // namespace updrift::headless
