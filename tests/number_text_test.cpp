#include <gtest/gtest.h>

#include "platform/platform.h"

namespace updrift {
namespace {

struct NumberCase {
    float value;
    const char* text;
};

TEST(NumberText, SevenSignificantDigitsHalfUpAndExponentForm) {
    const NumberCase cases[] = {
        {0.0f, " 0"},
        {-0.0f, " 0"},
        {975.0f, " 975"},
        {-5.0f, "-5"},
        {0.5f, " .5"},
        {-0.25f, "-.25"},
        {0.1f, " .1"},  // stored as 0.100000001...
        {123.456f, " 123.456"},
        {9999999.0f, " 9999999"},
        {1234567.5f, " 1234568"},  // an exact tie rounds up
        {10000000.0f, " 1E+07"},
        {12345678.0f, " 1.234568E+07"},
        {16777215.0f, " 1.677722E+07"},  // 1.6777215E+07 exactly: up
        {99999992.0f, " 9.999999E+07"},
        {3.4e38f, " 3.4E+38"},
        {1e-7f, " .0000001"},  // e = -7 still has the plain form
        {2.5e-8f, " 2.5E-08"},
        {1e-8f, " 1E-08"},  // 9.99999994E-09 carries into a new digit
        {1e-40f, " 9.999946E-41"},
        {1e20f, " 1E+20"},
    };
    for (const NumberCase& c : cases) EXPECT_EQ(number_text(c.value), c.text) << c.value;
}

TEST(NumberText, WholeNumbersBelowTenMillionAreBlankAndDigits) {
    for (float v = 1; v < 10000000; v = v * 3 + 1)
        EXPECT_EQ(number_text(v), " " + std::to_string(static_cast<long>(v)));
}

}  // namespace
}  // namespace updrift
