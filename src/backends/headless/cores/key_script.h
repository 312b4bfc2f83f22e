// Key scripts, the headless runner's keyboard: "MS KEY" or "MS text:STRING"
// a line, and at most one "clock SECONDS" line. Plain text in, keys out.
#pragma once

#include <cstddef>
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

// The longest line a script file may have. A line is held whole while its
// keys are typed, so a file with no line end (a device that never ends)
// must stop somewhere; a "text:" line of 10 MB is still taken.
inline constexpr std::size_t longest_script_line_bytes = std::size_t{16} << 20;
inline constexpr const char* longest_script_line_text = "16 MiB";

// Reads a key script file one line at a time, so that only the line being
// typed is held, however long the script.
class KeyScriptReader {
public:
    explicit KeyScriptReader(std::FILE* file);  // the file stays the caller's
    KeyScriptReader(const KeyScriptReader&) = delete;
    KeyScriptReader& operator=(const KeyScriptReader&) = delete;
    // A file that can be read only once (a pipe, a FIFO, a device) cannot be
    // sorted, nor its clock found after its keys: from now on a key whose
    // time goes back, or a clock line after a key, is a bad line.
    void read_once() { read_once_ = true; }
    // The next key in the file's order; false at its end, or at a bad line
    // ("line N: ...") or a read error (what failed), which error() then names.
    bool next(ScriptedKey& key);
    // Reads on up to the next key, which next() then gives; false as next().
    bool reach_next_key();
    const std::string& error() const { return error_; }
    bool read_failed() const { return read_failed_; }
    // The clock line's value, once read.
    const std::optional<double>& clock_seconds() const { return clock_seconds_; }
    // Back to the start of the file; false (with error()) when it cannot be.
    bool rewind();

private:
    bool read_line();
    bool read_raw_line();
    std::string_view checked_line_problem() const;
    std::FILE* file_;
    std::string text_;  // the line read last, without its line end
    ScriptLine line_;
    std::size_t next_char_ = 0;
    int line_number_ = 0;
    std::string error_;
    bool read_failed_ = false;
    bool read_once_ = false;
    bool key_given_ = false;
    double last_ms_ = 0;
    std::optional<double> clock_seconds_;
};

// Key texts of the named keys ("Left", "Enter", ...) as read_key gives them;
// empty when the name is unknown.
std::string key_from_name(std::string_view name);

}  // namespace updrift::headless
