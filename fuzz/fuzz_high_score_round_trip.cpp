// libFuzzer target: a record written by the game and read back. With a name
// free of line ends, quotes and the byte 1Ah, the name comes back unchanged
// (commas and outer blanks included, since the writer quotes such names) and
// the score as its 7-digit number text reads.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_support.h"
#include "platform/internal.h"
#include "record/high_score.h"
#include "shell/shell.h"

namespace {

using namespace updrift;

bool survives_unchanged(const std::string& name) {
    return name.find_first_of("\r\n\"\x1A") == std::string::npos;
}

// The score as its number text in the file reads back.
float score_through_text(float score) {
    const std::string text = number_text(score) + " \r\n";
    std::size_t pos = 0;
    float value = 0;
    parse_number_item(text, pos, value);
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::enter_work_folder(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::uint32_t bits = input.ConsumeIntegral<std::uint32_t>();
    float score;
    std::memcpy(&score, &bits, sizeof score);
    const std::string name = input.ConsumeRemainingBytesAsString();
    fuzzing::write_file("dats.qel", "Old\r\n 1 \r\n");

    const ProgramExit end = fuzzing::run_game_part([&] {
        write_high_score(name, score);
        read_high_score();
    });
    if (std::string(end.reason) != "returned") {
        // Only a name with a line end, a quote or 1Ah may keep its record from reading back.
        if (fuzzing::stop_error() != "Input past end of file") fuzzing::fail("the save stopped");
        if (survives_unchanged(name)) fuzzing::fail("a record that does not read back");
        return 0;
    }
    if (survives_unchanged(name) && high_score.best_name != name)
        fuzzing::fail("the name changed on the way through the file");
    // A name with a line end or 1Ah spoils the score line after it.
    if (survives_unchanged(name) && !std::isnan(score)) {
        const float expected = score_through_text(score);
        if (high_score.best_score != expected) fuzzing::fail("the score changed");
        if (std::fabs(score) < 1e7f && score == std::floor(score) && high_score.best_score != score)
            fuzzing::fail("a whole score of at most 7 digits changed");
    }
    return 0;
}
