// The command line of the game's programs.
#include "options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "host/escaped_text.h"

namespace updrift::cli {

namespace {

// Turns a program's arguments into option values and operands, and writes its usage, help and
// version texts. parse reads the words from left to right and hands each value to its option's
// take, which may throw UsageError; parse turns that into a refused outcome. parse itself neither
// prints nor exits: parse_or_exit and refuse do that. The value functions at the end are meant to
// be called from inside take, so that their errors come back through parse. Nothing is kept
// between calls.
constexpr std::size_t usage_columns = 80;

// Only the whole name matches, with no shortened forms, and the first of two equal names wins. The
// pointer leads into the caller's vector, which must stay unchanged while it is used.
const Option* find_option(const std::vector<Option>& options, std::string_view name) {
    for (const Option& option : options)
        if (option.name == name) return &option;
    return nullptr;
}

std::string option_synopsis(const Option& option) {
    std::string text = "[" + option.name;
    if (!option.value_name.empty()) text += " " + option.value_name;
    return text + "]";
}

// Words after the lead, wrapped so no line passes the usage width; the
// following lines line up under the first word.
std::string wrapped(const std::string& lead, const std::vector<std::string>& words) {
    std::string text = lead;
    std::size_t line_start = 0;
    const std::string indent(lead.size(), ' ');
    for (std::size_t i = 0; i < words.size(); ++i) {
        // A line that holds only the lead or the indent gets its word without a blank before it
        // and without a width check, so a very long word cannot cause endless line breaks.
        const bool first_on_line = text.size() == line_start + lead.size();
        // The 1 is the blank before the word: on a line of 70 columns a word of 9 still fits, as
        // 70 + 1 + 9 = 80, and one of 10 starts the next line.
        if (!first_on_line && text.size() - line_start + 1 + words[i].size() > usage_columns) {
            text += "\n";
            line_start = text.size();
            text += indent;
        } else if (!first_on_line) {
            text += " ";
        }
        text += words[i];
    }
    return text + "\n";
}

// A value or an argument may hold any byte; none reaches the terminal raw.
std::string quoted(const std::string& text) {
    std::string quoted_text(1, '\'');
    quoted_text += escaped_text(text);
    quoted_text += '\'';
    return quoted_text;
}

// Every refusal of a value reads the same way.
[[noreturn]] void bad_value(const std::string& option, const std::string& text,
                            const std::string& wanted) {
    throw UsageError{option + " needs " + wanted + ", not " + quoted(text)};
}

// A whole number from the start of text, moved past; -1 when none is there
// or it passes most.
int whole_number_prefix(std::string_view& text, int most) {
    long long value = 0;
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        value = value * 10 + (text[digits] - '0');
        // Checked after each digit, so value stays near most and a long row of digits cannot
        // overflow it.
        if (value > most) return -1;
        ++digits;
    }
    if (digits == 0) return -1;
    text.remove_prefix(digits);
    return static_cast<int>(value);
}

}  // namespace

Parsed parse(const Program& program, const std::vector<Option>& options,
             std::span<const char* const> args) {
    Parsed parsed;
    // Drops the operands gathered so far and returns a copy of parsed, so each refusal below is a
    // single return.
    const auto refused = [&parsed](std::string message) {
        parsed.outcome = Parsed::Outcome::refused;
        parsed.message = std::move(message);
        parsed.operands.clear();
        return parsed;
    };
    bool options_ended = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string arg = args[i];
        // A lone "-" is an operand, and after "--" so is every word, even "--help".
        const bool looks_like_option = arg.size() > 1 && arg[0] == '-' && !options_ended;
        if (!looks_like_option) {
            if (static_cast<int>(parsed.operands.size()) >= program.most_operands)
                return refused("unexpected argument " + quoted(arg));
            parsed.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        // Reading stops here: a mistake later on the line goes unnoticed, but one before it has
        // already been refused.
        if (arg == "--help" || arg == "-h") {
            parsed.outcome = Parsed::Outcome::help;
            return parsed;
        }
        if (arg == "--version") {
            parsed.outcome = Parsed::Outcome::version;
            return parsed;
        }
        // Without "=" the position is npos and substr takes the whole word. Only the first "="
        // splits, so "--dir=a=b" gives the value "a=b".
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const Option* option = find_option(options, name);
        if (!option) return refused("unknown option " + escaped_text(name));
        std::string value;
        if (option->value_name.empty()) {
            if (equals != std::string::npos) return refused(name + " takes no value");
        } else if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size() && std::string_view(args[i + 1]).starts_with("--")) {
            // "--dir --mute" forgot the folder; a value that does start with
            // "--" is given as --dir=VALUE.
            return refused("missing " + option->value_name + " after " + name +
                           ", before the option " + quoted(std::string(args[i + 1])));
        } else if (i + 1 < args.size()) {
            // Moves i past the value so that the loop does not read it again. A value with a
            // single dash, such as "-5", gets here; only "--" is held to be a forgotten value.
            value = args[++i];
        } else {
            return refused("missing " + option->value_name + " after " + name);
        }
        try {
            // Runs at once, so the options before a bad one have already been taken when the line
            // is refused. Exceptions other than UsageError pass through to the caller.
            option->take(value);
        } catch (const UsageError& error) {
            return refused(error.message);
        }
    }
    return parsed;
}

std::string usage_text(const Program& program, const std::vector<Option>& options) {
    const std::string lead = "usage: " + program.name + " ";
    // A synopsis is printed as it stands, without wrapping.
    if (!program.synopsis.empty()) return lead + program.synopsis + "\n";
    std::vector<std::string> words;
    for (const Option& option : options) words.push_back(option_synopsis(option));
    return wrapped(lead, words);
}

std::string help_text(const Program& program, const std::vector<Option>& options) {
    std::string text = usage_text(program, options);
    if (!program.about.empty()) text += "\n" + program.about;
    std::vector<std::pair<std::string, std::string>> rows;
    for (const Option& option : options) {
        std::string left = option.name;
        if (!option.value_name.empty()) left += " " + option.value_name;
        rows.emplace_back(left, option.help);
    }
    rows.emplace_back("--help", "show this help and exit");
    rows.emplace_back("--version", "show the version and exit");
    std::size_t width = 0;
    // Pads the left column to its longest entry plus two blanks. With "--version" (9) the longest,
    // "--help" (6) is followed by 9 - 6 + 2 = 5 blanks.
    for (const auto& row : rows) width = std::max(width, row.first.size());
    text += "\noptions:\n";
    for (const auto& [left, help] : rows)
        text += "  " + left + std::string(width - left.size() + 2, ' ') + help + "\n";
    return text;
}

std::string version_text(const Program& program) {
    return program.name + " " + UPDRIFT_VERSION + "\n";
}

std::vector<std::string> parse_or_exit(const Program& program, const std::vector<Option>& options,
                                       int argc, char** argv) {
    // argc may be 0, and then there is no program name to step over and the span is empty.
    const std::span<const char* const> args(argv + (argc > 0 ? 1 : 0),
                                            static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
    Parsed parsed = parse(program, options, args);
    switch (parsed.outcome) {
    case Parsed::Outcome::run: return std::move(parsed.operands);
    case Parsed::Outcome::help: std::cout << help_text(program, options); break;
    case Parsed::Outcome::version: std::cout << version_text(program); break;
    case Parsed::Outcome::refused: refuse(program, options, parsed.message);
    }
    // Flushed before the test, so that output that could not be written shows in the stream's
    // state and the exit status becomes 1.
    std::cout.flush();
    std::exit(std::cout ? 0 : 1);
}

// Prints why as it is, so a caller that puts a user's text into it must escape that text first, as
// parse does.
void refuse(const Program& program, const std::vector<Option>& options, std::string_view why) {
    std::cerr << program.name << ": " << why << "\n" << usage_text(program, options);
    std::exit(bad_usage_status);
}

double number_value(const std::string& option, const std::string& text, double low, double high) {
    const auto wanted = [&] {
        char range[96];
        if (std::isinf(high)) std::snprintf(range, sizeof range, "a number of %g or more", low);
        else std::snprintf(range, sizeof range, "a number from %g to %g", low, high);
        return std::string(range);
    };
    // Plain decimals only: no hex, no "inf" or "nan", no blanks around.
    if (text.empty() || text.find_first_not_of("0123456789.+-eE") != std::string::npos)
        bad_value(option, text, wanted());
    // A number too large for a double reads as infinity, and is refused.
    char* end = nullptr;
    // The character check above lets "1-2" through; strtod stops at the second sign, so end falls
    // short of the text's end and the value is refused.
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(value) || value < low || value > high)
        bad_value(option, text, wanted());
    return value;
}

std::pair<int, int> size_value(const std::string& option, const std::string& text, int most) {
    std::string_view rest = text;
    const int width = whole_number_prefix(rest, most);
    const bool has_x = !rest.empty() && (rest[0] == 'x' || rest[0] == 'X');
    if (has_x) rest.remove_prefix(1);
    const int height = has_x ? whole_number_prefix(rest, most) : -1;
    // Whatever is left over refuses the text: "960x720p" reads as 960 and 720 but leaves "p". A
    // missing "x" gives height -1 and fails here too.
    if (width < 1 || height < 1 || !rest.empty())
        bad_value(option, text,
                  "a size WxH in pixels, each from 1 to " + std::to_string(most) + " (960x720)");
    return {width, height};
}

std::string text_value(const std::string& option, const std::string& text) {
    if (text.empty()) throw UsageError{option + " needs a value that is not empty"};
    return text;
}

}  // namespace updrift::cli
