/*
 * Checks that escaped_text leaves the bytes from blank to tilde alone and writes the others as \x
 * and two lowercase hex digits. The stream operator makes a failed case print its name instead of
 * its raw bytes.
 */
#include "host/escaped_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace updrift {
namespace {

struct EscapeCase {
    const char* name;
    std::string text;
    std::string shown;
};
std::ostream& operator<<(std::ostream& out, const EscapeCase& c) { return out << c.name; }

class EscapedText : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapedText, ShowsOnlyPrintableAscii) {
    EXPECT_EQ(escaped_text(GetParam().text), GetParam().shown);
}

// The NUL case gives its length, 4, because a string built from the bare literal would end at the
// NUL and hold just "a".
INSTANTIATE_TEST_SUITE_P(
    Bytes, EscapedText,
    ::testing::Values(EscapeCase{"plain", "title.efx", "title.efx"},
                      EscapeCase{"blank_and_tilde", " a~", " a~"},
                      EscapeCase{"terminal_title", "\x1b]0;PWNED\x07", "\\x1b]0;PWNED\\x07"},
                      EscapeCase{"colour", "\x1b[31mRED", "\\x1b[31mRED"},
                      EscapeCase{"nul_and_line_end", std::string("a\0b\n", 4), "a\\x00b\\x0a"},
                      EscapeCase{"delete", "\x7f", "\\x7f"},
                      EscapeCase{"high_bytes", "\x80\xff\xc3\xa9", "\\x80\\xff\\xc3\\xa9"}));

}  // namespace
}  // namespace updrift
