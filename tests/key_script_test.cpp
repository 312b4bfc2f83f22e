#include <gtest/gtest.h>

#include "platform/headless/headless.h"

namespace updrift {
namespace {

TEST(KeyScript, ReadsKeysNamesAndTexts) {
    std::vector<headless::ScriptedKey> keys;
    std::string error;
    ASSERT_TRUE(headless::parse_key_script(
        "# a comment\n\n0 a\n12.5 Left\r\n20   Enter\n30 text:ab c\n40 Space\n"
        "50 #\n60 Tab\n",
        keys, error))
        << error;
    const std::vector<std::pair<double, std::string>> expected = {
        {0, "a"},   {12.5, std::string{'\0', 'K'}},
        {20, "\r"}, {30, "a"},
        {30, "b"},  {30, " "},
        {30, "c"},  {40, " "},
        {50, "#"},  {60, "\t"}};
    ASSERT_EQ(keys.size(), expected.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i].at_ms, expected[i].first) << i;
        EXPECT_EQ(keys[i].key, expected[i].second) << i;
    }
}

TEST(KeyScript, RejectsMalformedLinesWithTheirNumber) {
    const std::string four_hundred_digits = std::string(400, '9') + " a\n";
    const std::pair<const char*, const char*> cases[] = {
        {"0 a\nfoo\n", "line 2: "},
        {"0 a\n\n-5 a\n", "line 3: "},
        {"10 LeftArrow\n", "line 1: unknown key 'LeftArrow'"},
        {"10 ab\n", "line 1: unknown key 'ab'"},
        {"10\n", "line 1: "},
        {"1e3 a\n", "line 1: "},
        {four_hundred_digits.c_str(), "line 1: "},  // infinity as a double
    };
    for (const auto& [script, message] : cases) {
        std::vector<headless::ScriptedKey> keys;
        std::string error;
        EXPECT_FALSE(headless::parse_key_script(script, keys, error)) << script;
        EXPECT_EQ(error.rfind(message, 0), 0u) << script << " gave " << error;
    }
}

}  // namespace
}  // namespace updrift
