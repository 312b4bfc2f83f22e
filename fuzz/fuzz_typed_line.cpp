// libFuzzer target for typed lines and number texts. The first four bytes
// are a float: its number text must have the game's form and read back as
// the float rounded to 7 digits. The rest are keys typed at the name
// question: the answer must be what was typed, Backspace taken back, read
// as one text item; and read as a number item they give a finite number.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_support.h"
#include "platform/internal.h"

namespace {

using namespace updrift;

void check_number_text(float value) {
    const std::string text = number_text(value);
    if (text.empty() || text.size() > 14) fuzzing::fail("number text of a strange length");
    if (std::isnan(value) || std::isinf(value)) return;
    if (text[0] != (std::signbit(value) && value != 0 ? '-' : ' ')) fuzzing::fail("sign position");
    std::size_t pos = 0;
    float back = 0;
    if (!parse_number_item(text, pos, back)) fuzzing::fail("number text does not read");
    // 7 significant digits: within half a unit of the 7th digit of the
    // value, at most 5e-7 of it, and the float rounding of what is read.
    if (std::fabs(static_cast<double>(back) - value) > std::fabs(static_cast<double>(value)) * 6e-7)
        fuzzing::fail("number text value");
}

// The line as the typist left it: printable characters, Backspace taking
// the last one back, at most 255 characters, ended by Enter.
std::string typed_line(const std::string& keys, bool& ended) {
    std::string line;
    ended = false;
    for (const char key : keys) {
        if (key == '\r') {
            ended = true;
            return line;
        }
        if (key == '\b') {
            if (!line.empty()) line.pop_back();
        } else if (static_cast<unsigned char>(key) >= 32 && line.size() < 255) {
            line += key;
        }
    }
    return line;
}

void check_typed_line(const std::string& keys) {
    headless::Options options;
    options.keys.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        options.keys.push_back({static_cast<double>(i), std::string(1, keys[i])});
    std::string answer;
    const ProgramExit end = fuzzing::run_game_part(
        [&] { answer = input_line("Your Name (11 letters max): "); }, std::move(options));
    bool ended = false;
    const std::string line = typed_line(keys, ended);
    if (std::string(end.reason) != "returned") {
        if (ended && line.find_first_of(",\"") == std::string::npos)
            fuzzing::fail("a plain line was not taken");
        return;
    }
    if (answer.size() > 255) fuzzing::fail("an answer longer than a typed line can be");
    // A line without quotes or commas is taken as typed, outer blanks trimmed.
    if (line.find_first_of(",\"") == std::string::npos) {
        const std::size_t first = line.find_first_not_of(' ');
        const std::string trimmed =
            first == std::string::npos ? ""
                                       : line.substr(first, line.find_last_not_of(' ') - first + 1);
        if (answer != trimmed) fuzzing::fail("the answer is not the line typed");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::uint32_t bits = input.ConsumeIntegral<std::uint32_t>();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    check_number_text(value);
    const std::string keys = input.ConsumeRemainingBytesAsString();
    // The same bytes as a number item: any text reads as a finite number.
    std::size_t pos = 0;
    float number = 0;
    if (parse_number_item(keys, pos, number) && !std::isfinite(number))
        fuzzing::fail("a number item that is not finite");
    check_typed_line(keys);
    return 0;
}
