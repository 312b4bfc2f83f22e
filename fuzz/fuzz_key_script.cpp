// libFuzzer target for the headless runner's key scripts: any bytes as a
// script. A script that reads gives keys at finite times of 0 or more, each
// a key text the keyboard knows; one that does not names the line at fault.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"

namespace {

using namespace updrift;

bool is_key_text(const std::string& key) {
    if (key.size() == 1) return true;          // a character, typed as it is
    return key.size() == 2 && key[0] == '\0';  // an extended key
}

std::size_t line_count(std::string_view script) {
    std::size_t lines = 1;
    for (const char c : script)
        if (c == '\n') ++lines;
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view script(reinterpret_cast<const char*>(data), size);
    std::vector<headless::ScriptedKey> keys;
    std::string error;
    if (!headless::parse_key_script(script, keys, error)) {
        if (error.rfind("line ", 0) != 0) fuzzing::fail("an error that names no line");
        const unsigned long line = std::stoul(error.substr(5));
        if (line < 1 || line > line_count(script))
            fuzzing::fail("an error naming a line not there");
        return 0;
    }
    for (const headless::ScriptedKey& key : keys) {
        if (!std::isfinite(key.at_ms) || key.at_ms < 0) fuzzing::fail("a key at no real time");
        if (!is_key_text(key.key)) fuzzing::fail("a key the keyboard cannot give");
    }
    return 0;
}
