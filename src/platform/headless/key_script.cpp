// Key scripts for the headless runner: "MS KEY" or "MS text:STRING" a line.
#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/headless/headless.h"

namespace updrift::headless {

namespace {

struct NamedKey {
    std::string_view name;
    std::string_view key;
};

using namespace std::string_view_literals;
// The sv suffix keeps the length of each literal. Without it the zero byte that begins an extended
// key would end the text, and Left would come out empty, the same as an unknown name.
constexpr NamedKey named_keys[] = {
    {"Left", "\0K"sv}, {"Right", "\0M"sv},    {"Up", "\0H"sv},   {"Down", "\0P"sv},
    {"Home", "\0G"sv}, {"End", "\0O"sv},      {"Enter", "\r"sv}, {"Escape", "\x1b"sv},
    {"Space", " "sv},  {"Backspace", "\b"sv}, {"Tab", "\t"sv},
};

bool parse_time_ms(std::string_view text, double& ms) {
    const std::string copy(text);
    char* end = nullptr;
    ms = std::strtod(copy.c_str(), &end);
    const bool digits_only = copy.find_first_not_of("0123456789.") == std::string::npos;
    // Hundreds of digits read as infinity, which is no time at all.
    return !copy.empty() && digits_only && end == copy.c_str() + copy.size() && std::isfinite(ms);
}

// One line's keys; false with error set when the line is malformed.
bool parse_line(std::string_view line, std::vector<ScriptedKey>& keys, std::string& error) {
    const std::size_t gap = line.find(' ');
    double ms = 0;
    if (gap == std::string_view::npos || !parse_time_ms(line.substr(0, gap), ms)) {
        error = "expected 'MS KEY' with MS a decimal number of milliseconds";
        return false;
    }
    const std::size_t key_start = line.find_first_not_of(' ', gap);
    std::string_view written =
        key_start == std::string_view::npos ? std::string_view{} : line.substr(key_start);
    if (written.substr(0, 5) == "text:") {
        for (const char c : written.substr(5)) keys.push_back({ms, std::string(1, c)});
        return true;
    }
    while (!written.empty() && written.back() == ' ') written.remove_suffix(1);
    const bool printable = written.size() == 1 && written[0] > ' ' && written[0] < 127;
    const std::string key = printable ? std::string(written) : key_from_name(written);
    if (key.empty()) {
        error = "unknown key '" + std::string(written) + "'";
        return false;
    }
    keys.push_back({ms, key});
    return true;
}

}  // namespace

std::string key_from_name(std::string_view name) {
    for (const NamedKey& named : named_keys)
        if (named.name == name) return std::string(named.key);
    return "";
}

bool parse_key_script(std::string_view script, std::vector<ScriptedKey>& keys, std::string& error) {
    int line_number = 0;
    while (!script.empty()) {
        const std::size_t end = script.find('\n');
        std::string_view line = script.substr(0, end);
        script = end == std::string_view::npos ? std::string_view{} : script.substr(end + 1);
        ++line_number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos || line[first] == '#') continue;
        std::string why;
        if (!parse_line(line.substr(first), keys, why)) {
            error = "line " + std::to_string(line_number) + ": " + why;
            return false;
        }
    }
    return true;
}

}  // namespace updrift::headless
