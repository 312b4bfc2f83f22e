/*
 * Checks how command-line arguments become settings, operands or a refusal, and how the usage and
 * help texts are laid out. Tables of cases feed the parser and the number and size readers; single
 * tests cover rules that need several calls. Parsing goes through a small sample program whose
 * option callbacks write into its own fields, so a test reads both the result and what the
 * callbacks stored. Those fields keep their values from one parse to the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "options.h"

namespace updrift::cli {
namespace {

// A program with one option of each kind and room for one operand.
struct Sample {
    std::string dir;
    bool mute = false;
    double level = 0;
    const Program program = {"sample", "", "A sample.\n", 1};
    // The callbacks capture this, so the returned options must not outlive the object. The value
    // readers get the option's name because their refusals quote it, as in "--dir needs a value
    // that is not empty".
    std::vector<Option> options() {
        return {
            {"--dir", "DIR", "where",
             [this](const std::string& v) { dir = text_value("--dir", v); }},
            {"--mute", "", "quiet", [this](const std::string&) { mute = true; }},
            {"--level", "N", "how fast",
             [this](const std::string& v) { level = number_value("--level", v, 1, 5); }},
        };
    }
    Parsed parse_args(const std::vector<const char*>& args) {
        return parse(program, options(), args);
    }
};

struct Refusal {
    // Becomes part of the test's name through operator<< and PrintToStringParamName, so it may
    // hold only letters, digits and underscores, and no two rows may share one.
    const char* name;
    std::vector<const char*> args;
    std::string message;
};

std::ostream& operator<<(std::ostream& out, const Refusal& r) { return out << r.name; }

class OptionsRefuse : public ::testing::TestWithParam<Refusal> {};

TEST_P(OptionsRefuse, WithWhy) {
    Sample sample;
    const Parsed parsed = sample.parse_args(GetParam().args);
    EXPECT_EQ(parsed.outcome, Parsed::Outcome::refused);
    EXPECT_EQ(parsed.message, GetParam().message);
    // Operands accepted before the refusal are not handed back either: of "one two" the first fits
    // the single place, yet it must not be returned.
    EXPECT_TRUE(parsed.operands.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OptionsRefuse,
    ::testing::Values(
        // An unknown option is named as unknown, even with a value after it.
        Refusal{"UnknownOption", {"--bogus"}, "unknown option --bogus"},
        Refusal{"UnknownOptionWithAValue", {"--bogus", "1"}, "unknown option --bogus"},
        Refusal{"UnknownOptionWithEquals", {"--bogus=1"}, "unknown option --bogus"},
        Refusal{"UnknownShortOption", {"-x"}, "unknown option -x"},
        Refusal{"MissingValue", {"--dir"}, "missing DIR after --dir"},
        Refusal{"OptionForAValue",
                {"--dir", "--mute"},
                "missing DIR after --dir, before the option '--mute'"},
        Refusal{"OptionsEndForAValue",
                {"--level", "--", "3"},
                "missing N after --level, before the option '--'"},
        Refusal{"FlagWithAValue", {"--mute=yes"}, "--mute takes no value"},
        Refusal{"EmptyValue", {"--dir", ""}, "--dir needs a value that is not empty"},
        Refusal{"StrayOperand", {"one", "two"}, "unexpected argument 'two'"},
        Refusal{
            "NumberOutOfRange", {"--level", "6"}, "--level needs a number from 1 to 5, not '6'"},
        // What the user typed is quoted with control bytes escaped, never raw.
        Refusal{"UnknownOptionWithControlBytes", {"--\x1b[2J"}, "unknown option --\\x1b[2J"},
        Refusal{"StrayOperandWithControlBytes",
                {"one", "\x1b]0;PWNED\x07"},
                "unexpected argument '\\x1b]0;PWNED\\x07'"},
        Refusal{"NumberWithControlBytes",
                {"--level", "\x1b[31m\xff"},
                "--level needs a number from 1 to 5, not '\\x1b[31m\\xff'"},
        // A refusal anywhere refuses the whole line, help included.
        Refusal{"UnknownBeforeHelp", {"--bogus", "--help"}, "unknown option --bogus"}),
    ::testing::PrintToStringParamName());

// The refusal table has "--dir --mute" as a missing value; joined by "=" the same text is taken as
// it stands. mute staying false shows that the value is not read as a flag as well.
TEST(Options, TakesAValueLikeAnOptionOnlyAfterEquals) {
    Sample sample;
    EXPECT_EQ(sample.parse_args({"--dir=--mute"}).outcome, Parsed::Outcome::run);
    EXPECT_EQ(sample.dir, "--mute");
    EXPECT_FALSE(sample.mute);
    EXPECT_EQ(sample.parse_args({"--dir", "-"}).outcome, Parsed::Outcome::run);
    EXPECT_EQ(sample.dir, "-");  // standard input or output, for the options that take it
}

TEST(Options, TakesValuesInEitherFormAndOperands) {
    Sample sample;
    // --mute follows the operand and still counts, so an operand does not end the options.
    const Parsed parsed =
        sample.parse_args({"--dir", "a", "--level=2.5", "file", "--mute", "--dir=b=c"});
    EXPECT_EQ(parsed.outcome, Parsed::Outcome::run);
    EXPECT_EQ(parsed.operands, std::vector<std::string>{"file"});
    EXPECT_EQ(sample.dir, "b=c");  // the last one counts; only the first "=" splits
    EXPECT_TRUE(sample.mute);
    EXPECT_EQ(sample.level, 2.5);
}

TEST(Options, DashDashEndsTheOptionsAndDashIsAnOperand) {
    Sample sample;
    EXPECT_EQ(sample.parse_args({"--", "--mute"}).operands, std::vector<std::string>{"--mute"});
    EXPECT_FALSE(sample.mute);
    EXPECT_EQ(sample.parse_args({"-"}).operands, std::vector<std::string>{"-"});
}

TEST(Options, HelpAndVersionWinOverWhatFollows) {
    Sample sample;
    // Here help comes first and the unknown option no longer matters; in the other order, "--bogus
    // --help" is refused.
    EXPECT_EQ(sample.parse_args({"--help", "--bogus"}).outcome, Parsed::Outcome::help);
    EXPECT_EQ(sample.parse_args({"-h"}).outcome, Parsed::Outcome::help);
    EXPECT_EQ(sample.parse_args({"--mute", "--version"}).outcome, Parsed::Outcome::version);
}

TEST(Options, UsageWrapsAndHelpListsEveryOption) {
    // Twelve entries of at least 17 characters cannot fit into 80 columns, which forces wrapping.
    // The callbacks can stay empty because nothing is parsed.
    std::vector<Option> many;
    for (int i = 0; i < 12; ++i)
        many.push_back({"--option" + std::to_string(i), "VALUE", "help " + std::to_string(i), {}});
    const Program program = {"long-program", "", "", 0};
    const std::string usage = usage_text(program, many);
    EXPECT_EQ(usage.rfind("usage: long-program [--option0 VALUE] [--option1 VALUE]", 0), 0u);
    std::size_t line_start = 0;
    for (std::size_t end = usage.find('\n'); end != std::string::npos;
         line_start = end + 1, end = usage.find('\n', line_start)) {
        EXPECT_LE(end - line_start, 80u) << usage;
        if (line_start > 0) {
            // Further lines align under the first option: "usage: " takes 7 characters, the
            // program's name 12 and the blank after it 1.
            EXPECT_EQ(usage.substr(line_start, 20), std::string(20, ' '));
        }
    }
    const std::string help = help_text(program, many);
    // --help and --version are not in the list passed in, so help_text has to add them.
    for (const char* line : {"  --option11 VALUE  help 11\n", "  --help", "  --version"})
        EXPECT_NE(help.find(line), std::string::npos) << line;
}

struct NumberCase {
    const char* name;
    std::string text;
    bool accepted;
    double value;
};

std::ostream& operator<<(std::ostream& out, const NumberCase& c) { return out << c.name; }

class NumberValue : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberValue, FromZeroToADay) {
    const NumberCase& c = GetParam();
    if (c.accepted) {
        // The comparison is exact, so "0.29" has to read as the same double as the literal. Both
        // limits belong to the range: 86400 passes, 86400.01 does not.
        EXPECT_EQ(number_value("--clock", c.text, 0, 86400), c.value);
    } else {
        EXPECT_THROW(number_value("--clock", c.text, 0, 86400), UsageError);
    }
}

// strtod by itself takes leading blanks, hexadecimal, inf and nan, and stops before trailing
// letters, so these rows need checks beyond calling it. nan compares false with both limits, so
// asking whether it is below one or above the other does not catch it.
INSTANTIATE_TEST_SUITE_P(
    Cases, NumberValue,
    ::testing::Values(
        NumberCase{"Zero", "0", true, 0}, NumberCase{"ADay", "86400", true, 86400},
        NumberCase{"Hundredths", "0.29", true, 0.29}, NumberCase{"Exponent", "1e3", true, 1000},
        NumberCase{"MinusZero", "-0", true, 0}, NumberCase{"PastADay", "86400.01", false, 0},
        NumberCase{"Negative", "-0.5", false, 0}, NumberCase{"Infinity", "inf", false, 0},
        NumberCase{"NotANumber", "nan", false, 0}, NumberCase{"Overflow", "1e999", false, 0},
        // 400 digits read as infinity by strtod
        NumberCase{"FourHundredDigits", std::string(400, '9'), false, 0},
        NumberCase{"Empty", "", false, 0}, NumberCase{"LeadingBlank", " 5", false, 0},
        NumberCase{"TrailingBlank", "5 ", false, 0}, NumberCase{"Hex", "0x10", false, 0},
        NumberCase{"TrailingLetters", "12abc", false, 0}),
    ::testing::PrintToStringParamName());

TEST(Options, NumberValueRefusesInfinityEvenWithoutAnUpperLimit) {
    // Infinity is not above an infinite maximum, so it has to be refused for not being finite;
    // 1e300 is finite and passes.
    const double no_limit = std::numeric_limits<double>::infinity();
    EXPECT_THROW(number_value("--until", std::string(400, '9'), 0, no_limit), UsageError);
    EXPECT_THROW(number_value("--until", "inf", 0, no_limit), UsageError);
    EXPECT_EQ(number_value("--until", "1e300", 0, no_limit), 1e300);
    try {
        number_value("--until", "-1", 0, no_limit);
    } catch (const UsageError& error) {
        EXPECT_EQ(error.message, "--until needs a number of 0 or more, not '-1'");
    }
}

struct SizeCase {
    const char* name;
    std::string text;
    int width, height;  // 0 when refused
};

std::ostream& operator<<(std::ostream& out, const SizeCase& c) { return out << c.name; }

class SizeValue : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeValue, WholePixels) {
    const SizeCase& c = GetParam();
    // A width of 0 marks a refused row, so an accepted row needs a positive one. The limit is
    // included: a height of 16384 passes, 16385 does not.
    if (c.width > 0) {
        EXPECT_EQ(size_value("--window", c.text, 16384), std::make_pair(c.width, c.height));
    } else {
        EXPECT_THROW(size_value("--window", c.text, 16384), UsageError);
    }
}

// 99999999999 is above 2147483647, the largest 32-bit int, so it must be refused rather than wrap
// into some other width.
INSTANTIATE_TEST_SUITE_P(
    Cases, SizeValue,
    ::testing::Values(SizeCase{"Default", "960x720", 960, 720},
                      SizeCase{"CapitalX", "320X200", 320, 200},
                      SizeCase{"Extremes", "1x16384", 1, 16384},
                      SizeCase{"ZeroWide", "0x200", 0, 0}, SizeCase{"TooTall", "320x16385", 0, 0},
                      SizeCase{"NoHeight", "320", 0, 0}, SizeCase{"NothingAfterX", "320x", 0, 0},
                      SizeCase{"NoWidth", "x200", 0, 0}, SizeCase{"Negative", "-320x200", 0, 0},
                      SizeCase{"ThreeParts", "320x200x1", 0, 0},
                      SizeCase{"HugeWidth", "99999999999x1", 0, 0}),
    ::testing::PrintToStringParamName());

}  // namespace
}  // namespace updrift::cli
