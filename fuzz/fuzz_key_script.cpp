// libFuzzer target for the headless runner's key scripts: any bytes as a
// script. A script that reads gives keys at finite times of 0 or more, each
// a key text the keyboard knows; one that does not names the line at fault.
// The reader that takes a script file a line at a time, as its keys fall
// due, must give the same keys and the same verdict as the whole-script
// reader.
#include <cmath>
#include <cstdint>
#include <cstdio>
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

// The keys of the script read from a file as the runner reads them.
bool read_as_file(const std::uint8_t* data, std::size_t size,
                  std::vector<headless::ScriptedKey>& keys, std::string& error) {
    std::FILE* file = ::fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (!file) fuzzing::fail("cannot open the script in memory");
    bool read = true;
    {
        headless::KeyScriptReader reader(file);
        headless::ScriptedKey key;
        while (reader.next(key)) keys.push_back(key);
        error = reader.error();
        read = error.empty();
    }
    std::fclose(file);
    return read;
}

void check_same_as_file(const std::uint8_t* data, std::size_t size, bool read,
                        const std::vector<headless::ScriptedKey>& keys, const std::string& error) {
    if (size == 0) return;  // fmemopen wants at least one byte
    std::vector<headless::ScriptedKey> from_file;
    std::string file_error;
    const bool file_read = read_as_file(data, size, from_file, file_error);
    if (file_read != read || file_error != error)
        fuzzing::fail("the two readers disagree about the script");
    // A script that fails gives the file reader's keys up to the bad line only.
    if (!read) return;
    if (from_file.size() != keys.size()) fuzzing::fail("the two readers give different keys");
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (from_file[i].at_ms != keys[i].at_ms || from_file[i].key != keys[i].key)
            fuzzing::fail("the two readers give different keys");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view script(reinterpret_cast<const char*>(data), size);
    std::vector<headless::ScriptedKey> keys;
    std::string error;
    const bool read = headless::parse_key_script(script, keys, error);
    check_same_as_file(data, size, read, keys, error);
    if (!read) {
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
