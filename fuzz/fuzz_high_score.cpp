// libFuzzer target for the high-score file: any bytes as "dats.qel", read
// as the game reads it at start, then shown on the high-score screen. A
// record either reads, with a finite score, or stops with one of the
// reader's own error texts.
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "fuzz_support.h"
#include "record/high_score.h"
#include "shell/shell.h"

namespace {

using namespace updrift;

bool is_reader_error(const std::string& error) { return error == "Input past end of file"; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::enter_work_folder(true);
    fuzzing::hold_game_pictures();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::write_file("dats.qel", data, size);
    const ProgramExit read = fuzzing::run_game_part(read_high_score);
    if (std::string(read.reason) != "returned") {
        if (!is_reader_error(fuzzing::stop_error()))
            fuzzing::fail("the reader stopped with another error");
        return 0;
    }
    if (!std::isfinite(high_score.best_score)) fuzzing::fail("a score that is not finite");
    if (high_score.best_name.size() > size) fuzzing::fail("a name longer than the file");

    // The screen waits for a key after drawing; one is ready.
    const HighScore record = high_score;
    headless::Options options;
    options.keys = {{0, "a"}};
    const ProgramExit shown = fuzzing::run_game_part(
        [&] {
            high_score = record;
            show_high_score();
        },
        std::move(options));
    // A name too wide for the screen stops at print_at, which the game allows.
    if (std::string(shown.reason) != "returned" && fuzzing::stop_error() != "Illegal function call")
        fuzzing::fail("the high-score screen stopped");
    return 0;
}
