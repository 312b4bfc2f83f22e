// Key scripts, the headless runner's keyboard: "MS KEY" or "MS text:STRING"
// a line, and at most one "clock SECONDS" line. Plain text in, keys out.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updrift::headless {

struct ScriptedKey {
    double at_ms;     // time on the game's clock at which the key enters the queue
    std::string key;  // a key text, as read_key gives it
};

// One line of a key script: "MS KEY", "MS text:STRING", "clock SECONDS", or
// nothing (blank, or a comment starting with '#').
struct ScriptLine {
    enum class Kind { nothing, key, text, clock };
    Kind kind = Kind::nothing;
    double value = 0;  // MS, or SECONDS for the clock
    std::string keys;  // the key text, or the characters typed one key each
};
// False with error set when the line is malformed.
bool parse_script_line(std::string_view line, ScriptLine& parsed, std::string& error);

// Reads a whole key script. On a bad line returns false with error set to
// "line N: ...". The clock line's value goes to clock_seconds when given.
bool parse_key_script(std::string_view script, std::vector<ScriptedKey>& keys, std::string& error,
                      std::optional<double>* clock_seconds = nullptr);

// Reads a key script file one line at a time, so that only the line being
// typed is held, however long the script.
class KeyScriptReader {
public:
    explicit KeyScriptReader(std::FILE* file);  // the file stays the caller's
    ~KeyScriptReader();
    KeyScriptReader(const KeyScriptReader&) = delete;
    KeyScriptReader& operator=(const KeyScriptReader&) = delete;
    // The next key in the file's order; false at its end, or at a bad line
    // ("line N: ...") or a read error (what failed), which error() then names.
    bool next(ScriptedKey& key);
    const std::string& error() const { return error_; }
    bool read_failed() const { return read_failed_; }
    // The clock line's value, once read.
    const std::optional<double>& clock_seconds() const { return clock_seconds_; }
    // Back to the start of the file; false (with error()) when it cannot be.
    bool rewind();

private:
    bool read_line();
    std::FILE* file_;
    char* buffer_ = nullptr;
    std::size_t capacity_ = 0;
    ScriptLine line_;
    std::size_t next_char_ = 0;
    int line_number_ = 0;
    std::string error_;
    bool read_failed_ = false;
    std::optional<double> clock_seconds_;
};

// Key texts of the named keys ("Left", "Enter", ...) as read_key gives them;
// empty when the name is unknown.
std::string key_from_name(std::string_view name);

}  // namespace updrift::headless
