#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <sstream>
#include <vector>

#include "platform/internal.h"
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
    for (float v = 1; v < 10000000; v = v * 3 + 1) {
        std::string text(1, ' ');
        text += std::to_string(static_cast<long>(v));
        EXPECT_EQ(number_text(v), text);
    }
}

// The floats a sample draws from, as bit patterns.
enum class Sample {
    any_bits,           // every sign, exponent and fraction
    whole_numbers,      // the floats that are whole numbers, up to the largest
    scores,             // whole numbers below 2^24, every one a score can be
    near_powers_of_ten  // a few steps either side of each power of ten
};

std::ostream& operator<<(std::ostream& out, Sample sample) {
    switch (sample) {
    case Sample::any_bits: return out << "any_bits";
    case Sample::whole_numbers: return out << "whole_numbers";
    case Sample::scores: return out << "scores";
    case Sample::near_powers_of_ten: return out << "near_powers_of_ten";
    }
    return out;
}

std::vector<float> sample_of(Sample sample) {
    std::mt19937 random(static_cast<unsigned>(sample) + 1);
    std::vector<float> values;
    auto bits = [&](std::uint32_t min, std::uint32_t max) {
        return std::uniform_int_distribution<std::uint32_t>(min, max)(random);
    };
    switch (sample) {
    case Sample::any_bits:
        for (int i = 0; i < 20000; ++i) values.push_back(std::bit_cast<float>(bits(0, ~0u)));
        break;
    case Sample::whole_numbers:
        // Exponents from 2^0 up: a float of exponent k is whole once its
        // fraction's last 23 - k bits are 0, and always from 2^23 on.
        for (int i = 0; i < 30000; ++i) {
            const std::uint32_t exponent = bits(127, 254);
            const int fraction_bits = std::max(0, 23 - static_cast<int>(exponent - 127));
            const std::uint32_t fraction = bits(0, (1u << 23) - 1) >> fraction_bits
                                                                          << fraction_bits;
            values.push_back(std::bit_cast<float>(bits(0, 1) << 31 | exponent << 23 | fraction));
        }
        break;
    case Sample::scores:
        for (int i = 0; i < 30000; ++i) values.push_back(static_cast<float>(bits(0, 1u << 24)));
        break;
    case Sample::near_powers_of_ten:
        for (int power = -45; power <= 38; ++power) {
            const float ten = static_cast<float>(std::pow(10.0, power));
            const std::uint32_t pattern = std::bit_cast<std::uint32_t>(ten);
            for (std::uint32_t step = 0; step <= 150; ++step) {
                values.push_back(std::bit_cast<float>(pattern + step));
                values.push_back(std::bit_cast<float>(pattern - step));
                values.push_back(-std::bit_cast<float>(pattern + step));
            }
        }
        break;
    }
    return values;
}

class NumberTextWays : public ::testing::TestWithParam<Sample> {};

TEST_P(NumberTextWays, WholeNumberWayGivesWhatTheExactExpansionGives) {
    for (const float value : sample_of(GetParam()))
        ASSERT_EQ(number_text(value), number_text_by_expansion(value))
            << "bits " << std::hex << std::bit_cast<std::uint32_t>(value);
}

INSTANTIATE_TEST_SUITE_P(Samples, NumberTextWays,
                         ::testing::Values(Sample::any_bits, Sample::whole_numbers, Sample::scores,
                                           Sample::near_powers_of_ten),
                         [](const ::testing::TestParamInfo<Sample>& info) {
                             std::ostringstream name;
                             name << info.param;
                             return name.str();
                         });

}  // namespace
}  // namespace updrift
