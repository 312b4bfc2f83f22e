// The command line of the game's three programs: long options, each with at
// most one value ("--dir DIR" or "--dir=DIR"), and --help and --version on all
// of them. A bad command line gets one line saying why and the usage line on
// stderr, and exit status 2, before anything runs.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace updrift::cli {

constexpr int bad_usage_status = 2;

// Why the command line is refused; the text follows "PROGRAM: ".
struct UsageError {
    std::string message;
};

struct Option {
    std::string name;        // "--dir"
    std::string value_name;  // "DIR"; empty for an option that takes no value
    std::string help;        // one line for --help
    // Takes the value ("" for an option without one); throws UsageError when
    // the value is bad.
    std::function<void(const std::string& value)> take;
};

struct Program {
    std::string name;       // "updrift-sim"
    std::string synopsis;   // what follows "usage: NAME "; "" lists the options
    std::string about;      // a few lines for --help, between usage and options
    int most_operands = 0;  // arguments that are not options, at most
};

struct Parsed {
    enum class Outcome { run, help, version, refused };
    Outcome outcome = Outcome::run;
    std::string message;                // why, when refused
    std::vector<std::string> operands;  // the arguments that are not options
};

// Reads args (argv without the program's name). Options may come in any
// order and the last of a repeated one counts; "--" ends the options.
Parsed parse(const Program& program, const std::vector<Option>& options,
             std::span<const char* const> args);

// "usage: NAME ..." with the options wrapped at 80 columns, ending in a line end.
std::string usage_text(const Program& program, const std::vector<Option>& options);
// The usage, the about lines and one line per option.
std::string help_text(const Program& program, const std::vector<Option>& options);
std::string version_text(const Program& program);

// parse, then acts on everything but a run: prints help or the version and
// exits with 0, or refuses; gives the operands of a run.
std::vector<std::string> parse_or_exit(const Program& program, const std::vector<Option>& options,
                                       int argc, char** argv);

// "NAME: why" and the usage line on stderr, then exit status 2.
[[noreturn]] void refuse(const Program& program, const std::vector<Option>& options,
                         std::string_view why);

// Values: each throws UsageError naming the option and the value it refused.
// A decimal number from low to high, both included; never infinite or NaN,
// also when high is infinity (no upper limit).
double number_value(const std::string& option, const std::string& text, double low, double high);
// "WxH" in whole pixels, each from 1 to most.
std::pair<int, int> size_value(const std::string& option, const std::string& text, int most);
// Any text but the empty one.
std::string text_value(const std::string& option, const std::string& text);

}  // namespace updrift::cli
