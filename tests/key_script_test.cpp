/*
 * Checks both ways of reading a headless key script: parse_key_script takes the whole text, and
 * KeyScriptReader takes an open FILE and hands out one key for each call of next. Both read lines
 * of a time and a key, with at most one clock line, and name a bad line by its number. The
 * reader's next returns false at the end and on an error alike, so the tests drain it first and
 * then ask error and read_failed. The FILE stays with the test, which closes it after the last use
 * of the reader.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>

#include "backends/headless/headless.h"

namespace updrift {
namespace {

TEST(KeyScript, ReadsKeysNamesAndTexts) {
    std::vector<headless::ScriptedKey> keys;
    std::string error;
    // A text: line becomes one key per character, blanks included, all at the time of the line. A
    // # starts a comment at the head of a line, but after a time it is the key itself.
    ASSERT_TRUE(headless::parse_key_script(
        "# a comment\n\n0 a\n12.5 Left\r\n20   Enter\n30 text:ab c\n40 Space\n"
        "50 #\n60 Tab\n70 ext:59\n80 chr:1\n90 chr:200\n",
        keys, error))
        << error;
    // Extended keys are two bytes, a NUL and a code: ext:59 gives NUL and ';', which is 59 in
    // ASCII. They are built from character lists because a literal starting with NUL would make an
    // empty string.
    const std::vector<std::pair<double, std::string>> expected = {{0, "a"},
                                                                  {12.5, std::string{'\0', 'K'}},
                                                                  {20, "\r"},
                                                                  {30, "a"},
                                                                  {30, "b"},
                                                                  {30, " "},
                                                                  {30, "c"},
                                                                  {40, " "},
                                                                  {50, "#"},
                                                                  {60, "\t"},
                                                                  {70, std::string{'\0', ';'}},
                                                                  {80, "\x01"},
                                                                  {90, "\xC8"}};
    // Stops the test on a mismatch, since the loop indexes both lists by the same count.
    ASSERT_EQ(keys.size(), expected.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i].at_ms, expected[i].first) << i;
        EXPECT_EQ(keys[i].key, expected[i].second) << i;
    }
}

TEST(KeyScript, RejectsMalformedLinesWithTheirNumber) {
    const std::pair<std::string, const char*> cases[] = {
        {"0 a\nfoo\n", "line 2: "},
        {"0 a\n\n-5 a\n", "line 3: "},
        {"10 LeftArrow\n", "line 1: unknown key 'LeftArrow'"},
        {"10 ab\n", "line 1: unknown key 'ab'"},
        {"10\n", "line 1: "},
        {"1e3 a\n", "line 1: "},
        {std::string(400, '9') + " a\n", "line 1: "},  // infinity as a double
        {"10 ext:256\n", "line 1: unknown key 'ext:256'"},
        {"10 chr:x\n", "line 1: unknown key 'chr:x'"},
        {"clock 86400.5\n", "line 1: expected 'clock SECONDS'"},
        {"clock\n", "line 1: expected 'clock SECONDS'"},
        {"clock 10\n5 a\nclock 10\n", "line 3: a second clock line"},
        // The key is quoted with its control bytes escaped, never raw.
        {"0 \x1b]0;PWNED\x07\x1b[31mRED\n", "line 1: unknown key '\\x1b]0;PWNED\\x07\\x1b[31mRED'"},
        {"0 \xff\x7f\n", "line 1: unknown key '\\xff\\x7f'"},
    };
    for (const auto& [script, message] : cases) {
        std::vector<headless::ScriptedKey> keys;
        std::string error;
        EXPECT_FALSE(headless::parse_key_script(script, keys, error)) << script;
        EXPECT_EQ(error.rfind(message, 0), 0u) << script << " gave " << error;
    }
}

TEST(KeyScript, GivesTheClockLine) {
    std::vector<headless::ScriptedKey> keys;
    std::string error;
    std::optional<double> clock;
    ASSERT_TRUE(headless::parse_key_script("# recorded\nclock 45296.789000000000669\n5 a\n", keys,
                                           error, &clock))
        << error;
    // Doubles near 45296 lie about 7e-12 apart, so the extra digits of the script, under 1e-12,
    // round away. The clock comes out through the last argument and adds no key.
    EXPECT_EQ(clock, std::optional<double>(45296.789));
    EXPECT_EQ(keys.size(), 1u);
}

// The script read from a file line by line gives what the whole text gives,
// and a file that cannot be read says so.
TEST(KeyScriptReader, ReadsAFileAsTheWholeTextReadsAndNamesItsErrors) {
    // The last line has no line end on purpose: Enter must still be read when the file simply
    // stops.
    const std::string script = "clock 12.5\n0 a\n10 text:xyz\n\n# c\n20 Left\n20 text:\n30 Enter";
    std::vector<headless::ScriptedKey> whole;
    std::string error;
    ASSERT_TRUE(headless::parse_key_script(script, whole, error)) << error;
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fputs(script.c_str(), file);
    headless::KeyScriptReader reader(file);
    // The first rewind is needed because fputs left the stream at its end. The second pass shows
    // that rewind also starts the clock afresh, as the same clock line must not count as a second
    // one.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(reader.rewind());
        std::vector<headless::ScriptedKey> read;
        headless::ScriptedKey key{0, {}};
        while (reader.next(key)) read.push_back(key);
        EXPECT_EQ(reader.error(), "");
        EXPECT_EQ(reader.clock_seconds(), std::optional<double>(12.5));
        ASSERT_EQ(read.size(), whole.size());
        for (std::size_t i = 0; i < read.size(); ++i) {
            EXPECT_EQ(read[i].at_ms, whole[i].at_ms);
            EXPECT_EQ(read[i].key, whole[i].key);
        }
    }
    std::fputs("\n40 Lft\n", file);
    ASSERT_TRUE(reader.rewind());
    headless::ScriptedKey key{0, {}};
    while (reader.next(key)) {
    }
    EXPECT_EQ(reader.error(), "line 9: unknown key 'Lft'");
    std::fclose(file);

    // Opening a folder for reading works on Linux and the first read fails, so the error shows up
    // in next. It carries the system's message and no line number, and read_failed sets it apart
    // from a bad script.
    std::FILE* folder = std::fopen("/", "r");
    ASSERT_NE(folder, nullptr);
    headless::KeyScriptReader folder_reader(folder);
    EXPECT_FALSE(folder_reader.next(key));
    EXPECT_TRUE(folder_reader.read_failed());
    EXPECT_EQ(folder_reader.error(), "Is a directory");
    std::fclose(folder);
}

// What the file reader refuses, and where: a line past the longest, and in
// a script that can be read only once, a time that goes back or a clock
// line after a key, which a regular file may have.
struct ReaderCase {
    const char* name;
    std::string script;
    bool read_once;
    std::string error;  // "" when every key is read
};

// Keeps scripts of 16 MiB out of failure messages. PrintToStringParamName also builds the test
// names from this, so each name must be unique and made of letters, digits or underscores.
std::ostream& operator<<(std::ostream& out, const ReaderCase& c) { return out << c.name; }

class KeyScriptReaderRefuses : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(KeyScriptReaderRefuses, TheLineWithItsNumber) {
    const ReaderCase& c = GetParam();
    // The stream reads the string in place, so the string must outlive it; mode "rb" means nothing
    // is written through the cast pointer. Passing the size lets a script made of NULs be read in
    // full.
    std::FILE* file = ::fmemopen(const_cast<char*>(c.script.data()), c.script.size(), "rb");
    ASSERT_NE(file, nullptr);
    headless::KeyScriptReader reader(file);
    // Must be set before the first next, as it changes which lines are accepted.
    if (c.read_once) reader.read_once();
    headless::ScriptedKey key{0, {}};
    while (reader.next(key)) {
    }
    EXPECT_EQ(reader.error(), c.error);
    EXPECT_FALSE(reader.read_failed());
    std::fclose(file);
}

// "0 text:" is 7 bytes, so the line is exactly as long as allowed, its line end not counted. One
// more x makes it too long.
const std::string longest_text_line =
    "0 text:" + std::string(headless::longest_script_line_bytes - 7, 'x');
const char* const time_goes_back =
    "line 2: its time goes back, and a script read once (from a pipe, a FIFO or a device) "
    "cannot be sorted; give a regular file";
const char* const clock_after_a_key =
    "line 2: the clock line comes after a key, and a script read once (from a pipe, a FIFO or "
    "a device) must give it first";

// The same scripts appear with and without read_once to show that order matters just for a single
// read. Equal times are not going back: 10 after 10 passes, 5 after 10 does not. Comments have no
// time and are no keys, so "# 5 c" is ignored and a clock line may follow "# rec".
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyScriptReaderRefuses,
    ::testing::Values(
        ReaderCase{"LongestLine", "0 a\n" + longest_text_line + "\n", false, ""},
        ReaderCase{"LongestLineWithoutLineEnd", "0 a\n" + longest_text_line, false, ""},
        ReaderCase{"LineLongerThanTheLongest", "0 a\n" + longest_text_line + "x\n5 b\n", false,
                   "line 2 is longer than 16 MiB"},
        ReaderCase{"NoLineEndAtAll", std::string(headless::longest_script_line_bytes + 1, '\0'),
                   false, "line 1 is longer than 16 MiB"},
        ReaderCase{"TimeGoesBackInAFile", "10 a\n5 b\n", false, ""},
        ReaderCase{"TimeGoesBackReadOnce", "10 a\n5 b\n", true, time_goes_back},
        ReaderCase{"TextGoesBackReadOnce", "10 a\n5 text:bc\n", true, time_goes_back},
        ReaderCase{"SameTimeReadOnce", "10 a\n10 b\n# 5 c\n\n20 text:d\n", true, ""},
        ReaderCase{"ClockAfterAKeyInAFile", "0 a\nclock 5\n", false, ""},
        ReaderCase{"ClockAfterAKeyReadOnce", "0 a\nclock 5\n", true, clock_after_a_key},
        ReaderCase{"ClockFirstReadOnce", "# rec\nclock 5\n0 a\n", true, ""},
        ReaderCase{"SecondClock", "clock 5\nclock 6\n", false, "line 2: a second clock line"},
        ReaderCase{"ControlBytesEscaped", "0 a\n1 \x1b[2J\n", false,
                   "line 2: unknown key '\\x1b[2J'"}),
    ::testing::PrintToStringParamName());

}  // namespace
}  // namespace updrift
