// Key scripts for the headless runner: "MS KEY" or "MS text:STRING" a line,
// and at most one "clock SECONDS" line; read whole, or line by line as the
// keys fall due.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "backends/headless/cores/key_script.h"
#include "host/escaped_text.h"
#include "host/game_clock.h"

namespace updrift::headless {

namespace {

struct NamedKey {
    std::string_view name;
    std::string_view key;
};

using namespace std::string_view_literals;
// The sv suffix carries each literal's length, so the zero byte that begins an extended key is
// kept; read as a plain C string, "\0K" would end before its first character.
constexpr NamedKey named_keys[] = {
    {"Left", "\0K"sv}, {"Right", "\0M"sv},    {"Up", "\0H"sv},   {"Down", "\0P"sv},
    {"Home", "\0G"sv}, {"End", "\0O"sv},      {"Enter", "\r"sv}, {"Escape", "\x1b"sv},
    {"Space", " "sv},  {"Backspace", "\b"sv}, {"Tab", "\t"sv},
};

// A plain decimal number (digits and a point), finite.
bool parse_decimal(std::string_view text, double& value) {
    const std::string copy(text);
    char* end = nullptr;
    value = std::strtod(copy.c_str(), &end);
    // strtod alone would also take signs, exponents, "inf" and hexadecimal, so the characters are
    // checked too. The end pointer catches the rest: "1.2.3" stops after "1.2" and "." converts
    // nothing, and both are refused.
    const bool digits_only = copy.find_first_not_of("0123456789.") == std::string::npos;
    // Hundreds of digits read as infinity, which is no time at all.
    return !copy.empty() && digits_only && end == copy.c_str() + copy.size() &&
           std::isfinite(value);
}

// "ext:N" or "chr:N", N from 0 to 255, as the trace writes keys.
std::string key_from_code(std::string_view word) {
    const bool extended = word.substr(0, 4) == "ext:";
    if (!extended && word.substr(0, 4) != "chr:") return "";
    const std::string_view digits = word.substr(4);
    if (digits.empty() || digits.size() > 3 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos)
        return "";
    const int code = std::atoi(std::string(digits).c_str());
    if (code > 255) return "";
    const char c = static_cast<char>(code);
    // An extended key is two bytes, a zero and the code: "ext:75" gives the same text as "Left",
    // because 75 is 'K'. "chr:0" gives one zero byte, which is still a non-empty key.
    return extended ? std::string{'\0', c} : std::string(1, c);
}

std::string key_from_word(std::string_view word) {
    // A single character stands for itself, so "5" is the key 5 and not a code. A blank is outside
    // the range and has to be written as "Space", "chr:32" or within a text.
    const bool printable = word.size() == 1 && word[0] > ' ' && word[0] < 127;
    if (printable) return std::string(word);
    const std::string named = key_from_name(word);
    return named.empty() ? key_from_code(word) : named;
}

bool parse_clock_line(std::string_view line, ScriptLine& parsed, std::string& error) {
    const std::size_t first = line.find_first_not_of(' ', 5);
    const std::string_view value =
        first == std::string_view::npos ? std::string_view{} : line.substr(first);
    std::string_view trimmed = value;
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
    // 86400 itself is accepted, and parse_decimal lets no sign through, so nothing below zero has
    // to be tested.
    if (!parse_decimal(trimmed, parsed.value) || parsed.value > seconds_per_day) {
        error = "expected 'clock SECONDS' with SECONDS from 0 to 86400";
        return false;
    }
    parsed.kind = ScriptLine::Kind::clock;
    return true;
}

}  // namespace

std::string key_from_name(std::string_view name) {
    for (const NamedKey& named : named_keys)
        if (named.name == name) return std::string(named.key);
    return "";
}

bool parse_script_line(std::string_view line, ScriptLine& parsed, std::string& error) {
    parsed = ScriptLine{};
    // Taken off before anything else, so that a line ending in CR LF does not type a return at the
    // end of its text.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == '#') return true;
    line.remove_prefix(first);
    if (line == "clock" || line.substr(0, 6) == "clock ")
        return parse_clock_line(line, parsed, error);
    const std::size_t gap = line.find(' ');
    if (gap == std::string_view::npos || !parse_decimal(line.substr(0, gap), parsed.value)) {
        error = "expected 'MS KEY' with MS a decimal number of milliseconds";
        return false;
    }
    const std::size_t key_start = line.find_first_not_of(' ', gap);
    std::string_view written =
        key_start == std::string_view::npos ? std::string_view{} : line.substr(key_start);
    // Tested before the trailing blanks are trimmed, because blanks in a text are keys: "100
    // text:a " types 'a' and a space. An empty text is well formed and types nothing.
    if (written.substr(0, 5) == "text:") {
        parsed.kind = ScriptLine::Kind::text;
        parsed.keys = written.substr(5);
        return true;
    }
    while (!written.empty() && written.back() == ' ') written.remove_suffix(1);
    parsed.keys = key_from_word(written);
    if (parsed.keys.empty()) {
        error = "unknown key '" + escaped_text(written) + "'";
        return false;
    }
    parsed.kind = ScriptLine::Kind::key;
    return true;
}

bool parse_key_script(std::string_view script, std::vector<ScriptedKey>& keys, std::string& error,
                      std::optional<double>* clock_seconds) {
    // Keys are appended to what the caller's list holds, and those of the lines before a bad one
    // stay in it.
    int line_number = 0;
    bool clock_given = false;
    while (!script.empty()) {
        const std::size_t end = script.find('\n');
        const std::string_view line = script.substr(0, end);
        script = end == std::string_view::npos ? std::string_view{} : script.substr(end + 1);
        ++line_number;
        ScriptLine parsed;
        std::string why;
        // The exchange runs only for a well-formed clock line: it yields whether one was seen
        // before and notes this one, so the first passes and the second is refused.
        if (parse_script_line(line, parsed, why) && parsed.kind == ScriptLine::Kind::clock &&
            std::exchange(clock_given, true))
            why = "a second clock line";
        if (!why.empty()) {
            error = "line " + std::to_string(line_number) + ": " + why;
            return false;
        }
        if (parsed.kind == ScriptLine::Kind::clock && clock_seconds) *clock_seconds = parsed.value;
        if (parsed.kind == ScriptLine::Kind::key) keys.push_back({parsed.value, parsed.keys});
        // Each character becomes a key of its own with the line's time: "250 text:ab" gives "a"
        // and then "b", both at 250 ms.
        if (parsed.kind == ScriptLine::Kind::text)
            for (const char c : parsed.keys) keys.push_back({parsed.value, std::string(1, c)});
    }
    return true;
}

// ---- Reading a script file as its keys fall due ----

KeyScriptReader::KeyScriptReader(std::FILE* file) : file_(file) {}

bool KeyScriptReader::next(ScriptedKey& key) {
    // Past this point line_ is a key or text line with next_char_ inside its keys, so the indexing
    // below is within range.
    if (!reach_next_key()) return false;
    key.at_ms = line_.value;
    if (line_.kind == ScriptLine::Kind::key) {
        key.key = line_.keys;
        next_char_ = line_.keys.size();
    } else {
        key.key.assign(1, line_.keys[next_char_++]);
    }
    return true;
}

bool KeyScriptReader::reach_next_key() {
    // At the start line_ is empty and next_char_ is 0, so the first call reads a line. Blank
    // lines, comments, the clock line and an empty "text:" are passed over here.
    while (next_char_ >= line_.keys.size() || line_.kind == ScriptLine::Kind::nothing ||
           line_.kind == ScriptLine::Kind::clock) {
        if (!read_line()) return false;
    }
    return true;
}

// One line into text_, a byte at a time from the file's buffer, so that a
// line is refused as soon as it passes the longest, never first held whole;
// false at the end of the file, a read error, or a line past the longest.
bool KeyScriptReader::read_raw_line() {
    text_.clear();
    // An int, so that EOF stays distinct from the byte 255. The unlocked read below requires that
    // no other thread uses the file meanwhile.
    int c;
    while ((c = getc_unlocked(file_)) != EOF && c != '\n') {
        if (text_.size() == longest_script_line_bytes) {
            error_ = "line " + std::to_string(line_number_ + 1) + " is longer than " +
                     longest_script_line_text;
            return false;
        }
        text_ += static_cast<char>(c);
    }
    if (c == EOF && std::ferror(file_)) {
        error_ = std::strerror(errno);
        read_failed_ = true;
        return false;
    }
    // A last line without a line end still counts, while a file that ends in one yields no empty
    // line after it.
    if (c == EOF && text_.empty()) return false;
    ++line_number_;
    return true;
}

// What is wrong with a well-formed line where it stands, or nothing.
std::string_view KeyScriptReader::checked_line_problem() const {
    // Runs before read_line notes the new line, so clock_seconds_, key_given_ and last_ms_ still
    // describe the earlier lines. A repeated clock is refused for every file; the two rules after
    // it hold only once read_once() was called.
    const bool clock = line_.kind == ScriptLine::Kind::clock;
    const bool keys = line_.kind == ScriptLine::Kind::key || line_.kind == ScriptLine::Kind::text;
    if (clock && clock_seconds_) return "a second clock line";
    if (read_once_ && clock && key_given_)
        return "the clock line comes after a key, and a script read once (from a pipe, a FIFO "
               "or a device) must give it first";
    if (read_once_ && keys && key_given_ && line_.value < last_ms_)
        return "its time goes back, and a script read once (from a pipe, a FIFO or a device) "
               "cannot be sorted; give a regular file";
    return {};
}

bool KeyScriptReader::read_line() {
    if (!error_.empty() || !read_raw_line()) return false;
    std::string why;
    if (parse_script_line(text_, line_, why)) why = checked_line_problem();
    if (!why.empty()) {
        error_ = "line " + std::to_string(line_number_) + ": " + why;
        return false;
    }
    if (line_.kind == ScriptLine::Kind::clock) clock_seconds_ = line_.value;
    if (line_.kind == ScriptLine::Kind::key || line_.kind == ScriptLine::Kind::text) {
        key_given_ = true;
        last_ms_ = line_.value;
    }
    next_char_ = 0;
    return true;
}

bool KeyScriptReader::rewind() {
    // What the last pass learnt is forgotten: a clock value left here would make the same clock
    // line count as a second one, and an old last_ms_ could make the first key seem to go back.
    // read_once_ stays as it was set.
    line_ = ScriptLine{};
    text_.clear();
    next_char_ = 0;
    line_number_ = 0;
    error_.clear();
    read_failed_ = false;
    key_given_ = false;
    last_ms_ = 0;
    clock_seconds_.reset();
    // std::rewind returns nothing, so errno is cleared first and tells afterwards whether the seek
    // failed, as it does on a pipe.
    errno = 0;
    std::rewind(file_);
    if (errno != 0) {
        error_ = std::strerror(errno);
        read_failed_ = true;
        return false;
    }
    return true;
}

}  // namespace updrift::headless
