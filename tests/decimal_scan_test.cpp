// decimal_to_float against the C library's strtof, which it stands in for:
// the same float, to the bit, for every number it is given.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#include "platform/internal.h"

namespace updrift {
namespace {

// Comparing bits tells -0 from 0, which == would call equal, and allows no rounding difference.
std::uint32_t bits_of(float value) { return std::bit_cast<std::uint32_t>(value); }

// What the number items hand over: the decimal forms the game reads.
struct ScanCase {
    const char* name;
    // Owns its characters, since some cases are put together at run time, such as the 400 nines.
    std::string text;
};

// Lets a failure show the case's name, where GoogleTest would otherwise print the struct's raw
// bytes.
std::ostream& operator<<(std::ostream& out, const ScanCase& c) { return out << c.name; }

class DecimalScan : public testing::TestWithParam<ScanCase> {};

// The expected value comes from strtof at run time, so malformed tails follow its rule too: it
// stops at the first character it cannot use, and both "5+3" and "5e" give 5.
TEST_P(DecimalScan, GivesStrtofsFloat) {
    const std::string& text = GetParam().text;
    EXPECT_EQ(bits_of(decimal_to_float(text)), bits_of(std::strtof(text.c_str(), nullptr))) << text;
}

// Floats just above 2^24 = 16777216 are 2 apart, so 16777217 is a tie that goes down to 16777216,
// while 16777219 goes up to 16777220. One more nonzero digit, however far along, breaks a tie
// upwards, so late digits may not be dropped. Exponents can be too long for a 64-bit integer, and
// may cancel the digits: 300 zeros, a 1 and e300 make 0.1.
INSTANTIATE_TEST_SUITE_P(
    Forms, DecimalScan,
    testing::Values(
        ScanCase{"zero", "0"}, ScanCase{"negative_zero", "-0"}, ScanCase{"zeros", "000.000e5"},
        ScanCase{"one", "1"}, ScanCase{"plus_sign", "+7"}, ScanCase{"point_first", ".5"},
        ScanCase{"point_last", "5."}, ScanCase{"tenth", "0.1"}, ScanCase{"negative", "-123.456"},
        ScanCase{"leading_and_trailing_zeros", "000123.4500"}, ScanCase{"exponent", "1.5E+5"},
        ScanCase{"small_exponent", "2.5e-8"}, ScanCase{"sign_without_exponent", "5+3"},
        ScanCase{"exponent_without_digits", "5e"}, ScanCase{"score", "9999999"},
        ScanCase{"seven_digits", "1.234568E+07"},
        ScanCase{"above_2_to_24", "16777217"},  // a tie between two floats: to even
        ScanCase{"tie_up_to_even", "16777219"},
        ScanCase{"just_past_a_tie", "16777217.000000000000000000000000000001"},
        ScanCase{"tie_of_one", "1.000000059604644775390625"},
        ScanCase{"just_past_the_tie_of_one", "1.0000000596046447753906250000000000000000000001"},
        ScanCase{"just_below_the_tie_of_one", "1.0000000596046447753906249999999999999999999999"},
        ScanCase{"largest", "3.4028235E+38"},
        ScanCase{"largest_digits", "3.40282346638528859811704183484516925440e38"},
        ScanCase{"below_half_past_largest", "340282356779733661637539395458142568447"},
        ScanCase{"half_past_largest", "340282356779733661637539395458142568448"},
        ScanCase{"past_largest", "3.5e38"}, ScanCase{"far_past_largest", "1e39"},
        ScanCase{"huge_exponent", "1e100000000000000000000"},
        ScanCase{"least_normal", "1.17549435082228750797e-38"},
        ScanCase{"below_least_normal", "1.1754942e-38"},
        ScanCase{"least", "1.40129846432481707092e-45"},
        ScanCase{"half_of_least",
                 "7."
                 "006492321624085354618647916449580656401309709382578858785341419448955413429303007"
                 "43319094181060791015625e-46"},
        ScanCase{"just_past_half_of_least",
                 "7."
                 "006492321624085354618647916449580656401309709382578858785341419448955413429303007"
                 "433190941810607910156251e-46"},
        ScanCase{"below_half_of_least", "7.0064923e-46"}, ScanCase{"far_below_least", "1e-46"},
        ScanCase{"tiny_exponent", "1e-100000000000000000000"},
        ScanCase{"zero_with_huge_exponent", "0e999999"},
        ScanCase{"many_leading_zeros", "0." + std::string(300, '0') + "1e300"},
        ScanCase{"many_digits", std::string(400, '9')},
        ScanCase{"many_digits_scaled", std::string(400, '9') + "e-399"},
        ScanCase{"long_tail_of_zeros", "1.5" + std::string(500, '0') + "1"}));

// For floats across the whole range: the shortest text that reads back, the
// exact midpoint between the float and the next (a tie), a hair above and
// below that midpoint, and each negated.
TEST(DecimalScanSweep, AgreesWithStrtofAcrossTheRange) {
    const auto check = [](const std::string& text) {
        // ASSERT_EQ leaves only this lambda, not the test; the HasFatalFailure check in the loop
        // ends the sweep.
        ASSERT_EQ(bits_of(decimal_to_float(text)), bits_of(std::strtof(text.c_str(), nullptr)))
            << text;
    };
    char text[200];
    // 0x7F800000 is infinity, so the loop stays on finite values from zero up. The step is odd, so
    // the lowest bit alternates and the ties go down and up in turn.
    for (std::uint32_t bits = 0; bits < 0x7F800000u; bits += 0x10001u) {
        const float value = std::bit_cast<float>(bits);
        // Both arguments are floats, which picks the float overload. With a double here, next
        // would be the neighbouring double and the midpoint no tie between floats.
        const double next = std::nextafter(value, INFINITY);
        if (std::isinf(next)) continue;                      // past the largest: its own case above
        const double midpoint = (double(value) + next) / 2;  // exact in a double
        // Nine significant digits are enough to tell any float from its neighbours.
        std::snprintf(text, sizeof text, "%.9g", double(value));
        check(text);
        // Enough decimals for the exact midpoint: near 1e-38 it can run to the 150th decimal
        // place, 113 significant digits, and the rest are zeros.
        std::snprintf(text, sizeof text, "%.120e", midpoint);
        check(text);
        const char* const exponent = std::strchr(text, 'e');
        // Puts a 1 after the last decimal, before the exponent, so the text lies just above the
        // tie. The pointer leads into the buffer, so this must be done before the buffer is
        // written again.
        std::string above(text, static_cast<std::size_t>(exponent - text));
        above += '1';
        above += exponent;
        check(above);
        // The next double towards zero, with 18 significant digits, so that the text stays below
        // the midpoint and is not rounded onto it.
        std::snprintf(text, sizeof text, "%.17e", std::nextafter(midpoint, 0.0));
        check(text);
        std::string negated(1, '-');
        negated += text;
        check(negated);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace updrift
