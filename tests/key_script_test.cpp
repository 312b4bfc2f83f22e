#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

#include "backends/headless/headless.h"

namespace updrift {
namespace {

TEST(KeyScript, ReadsKeysNamesAndTexts) {
    std::vector<headless::ScriptedKey> keys;
    std::string error;
    ASSERT_TRUE(headless::parse_key_script(
        "# a comment\n\n0 a\n12.5 Left\r\n20   Enter\n30 text:ab c\n40 Space\n"
        "50 #\n60 Tab\n70 ext:59\n80 chr:1\n90 chr:200\n",
        keys, error))
        << error;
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
    EXPECT_EQ(clock, std::optional<double>(45296.789));
    EXPECT_EQ(keys.size(), 1u);
}

// The script read from a file line by line gives what the whole text gives,
// and a file that cannot be read says so.
TEST(KeyScriptReader, ReadsAFileAsTheWholeTextReadsAndNamesItsErrors) {
    const std::string script = "clock 12.5\n0 a\n10 text:xyz\n\n# c\n20 Left\n20 text:\n30 Enter";
    std::vector<headless::ScriptedKey> whole;
    std::string error;
    ASSERT_TRUE(headless::parse_key_script(script, whole, error)) << error;
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fputs(script.c_str(), file);
    headless::KeyScriptReader reader(file);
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

    std::FILE* folder = std::fopen("/", "r");
    ASSERT_NE(folder, nullptr);
    headless::KeyScriptReader folder_reader(folder);
    EXPECT_FALSE(folder_reader.next(key));
    EXPECT_TRUE(folder_reader.read_failed());
    EXPECT_EQ(folder_reader.error(), "Is a directory");
    std::fclose(folder);
}

}  // namespace
}  // namespace updrift
