// libFuzzer target: the whole game from its start, driven by fuzzed keys
// over a few seconds of virtual time, with the game's own pictures and a
// record to beat. Each pair of bytes is a key: the pause before it and
// which key. Beyond the sanitizers' checks, the game must never stop with
// an error: with sound files every path through the menus and rounds ends
// at a quit, the time limit, or a wait for keys that never come.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "backends/headless/headless.h"
#include "fuzz_support.h"
#include "shell/shell.h"

namespace {

using namespace updrift;

constexpr double run_ms = 4000;

// Keys that matter somewhere in the game, the rest as the odd stray key.
const std::string_view key_names[] = {
    "1",     "2",         "3",     "4",      "5", "y", "n", "Left", "Right", "Left", "Right",
    "Enter", "Backspace", "Space", "Escape", "a", "Z", ",", "\"",   "Up",    "Down", "F1"};

std::string key_text(std::uint8_t choice) {
    const std::string_view name = key_names[choice % std::size(key_names)];
    const std::string named = headless::key_from_name(name);
    return named.empty() ? std::string(name) : named;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::enter_work_folder(true);
    fuzzing::hold_game_pictures();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A low record, so that rounds can beat it and ask for a name.
    fuzzing::write_file("dats.qel", "Low\r\n 10 \r\n");
    headless::Options options;
    options.until_ms = run_ms;
    options.clock_seconds = 43200;
    double at_ms = 0;
    // Keys due after the run's end are never typed, and are left out.
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        at_ms += data[i] * 4;  // up to about a second between keys
        if (at_ms > run_ms) break;
        options.keys.push_back({at_ms, key_text(data[i + 1])});
    }
    const ProgramExit end = fuzzing::run_game_part(program_start, std::move(options));
    if (end.status != 0) fuzzing::fail(("the game stopped: " + fuzzing::stop_error()).c_str());
    return 0;
}
