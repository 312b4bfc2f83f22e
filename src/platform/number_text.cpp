// The text form of a number: a sign position, then up to 7 significant digits.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/internal.h"
#include "platform/platform.h"

namespace updrift {

namespace {

constexpr int significant_digits = 7;

// A magnitude rounded to 7 significant digits.
struct Decimal {
    std::array<char, significant_digits> digits{};
    int count = 0;        // digits kept, without trailing zeros: 1 to 7
    int first_power = 0;  // the power of ten of the first digit
};

// Rounds half up on the decimal digits, from all the digits of the exact
// value (digits past the end of all_digits are zeros) and the power of ten
// of its first digit.
Decimal round_to_seven(std::string_view all_digits, int first_power) {
    Decimal result;
    result.first_power = first_power;
    for (int i = 0; i < significant_digits; ++i)
        result.digits[static_cast<std::size_t>(i)] = static_cast<std::size_t>(i) < all_digits.size()
                                                         ? all_digits[static_cast<std::size_t>(i)]
                                                         : '0';
    if (all_digits.size() > significant_digits && all_digits[significant_digits] >= '5') {
        int i = significant_digits - 1;
        while (i >= 0 && result.digits[static_cast<std::size_t>(i)] == '9')
            result.digits[static_cast<std::size_t>(i--)] = '0';
        if (i < 0) {
            result.digits[0] = '1';  // 9999999.5 and up become 1 of the next power
            ++result.first_power;
        } else {
            ++result.digits[static_cast<std::size_t>(i)];
        }
    }
    result.count = significant_digits;
    while (result.count > 1 && result.digits[static_cast<std::size_t>(result.count - 1)] == '0')
        --result.count;
    return result;
}

// Any float: its exact decimal expansion has at most 112 significant
// digits, so printing 120 of them leaves nothing hidden for the rounding.
Decimal round_exactly(double magnitude) {
    char exact[160];
    std::snprintf(exact, sizeof exact, "%.119e", magnitude);
    char all[130];
    std::size_t count = 0;
    const char* p = exact;
    for (; *p != 'e'; ++p)
        if (*p != '.') all[count++] = *p;
    return round_to_seven(std::string_view(all, count), std::atoi(p + 1));
}

// A whole number: its digits are all there is.
Decimal round_whole(std::uint64_t magnitude) {
    char reversed[20];
    int count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    char all[20];
    for (int i = 0; i < count; ++i) all[i] = reversed[count - 1 - i];
    return round_to_seven(std::string_view(all, static_cast<std::size_t>(count)), count - 1);
}

// The sign position, then the digits in plain or exponent form.
std::string written(bool negative, const Decimal& d) {
    std::array<char, 24> text{};
    std::size_t length = 0;
    auto put = [&](char c) { text[length++] = c; };
    auto put_digits = [&](int from, int to) {
        for (int i = from; i < to; ++i) put(d.digits[static_cast<std::size_t>(i)]);
    };
    put(negative ? '-' : ' ');
    const int n = d.count;
    const int last_power = d.first_power - (n - 1);  // e
    const int whole_digits = d.first_power + 1;      // e + n
    if (last_power + n > significant_digits || last_power < -significant_digits) {
        put_digits(0, 1);
        if (n > 1) {
            put('.');
            put_digits(1, n);
        }
        put('E');
        put(d.first_power < 0 ? '-' : '+');
        const int power = std::abs(d.first_power);
        if (power >= 100) put(static_cast<char>('0' + power / 100));
        put(static_cast<char>('0' + power / 10 % 10));
        put(static_cast<char>('0' + power % 10));
    } else if (whole_digits <= 0) {
        put('.');
        for (int i = 0; i < -whole_digits; ++i) put('0');
        put_digits(0, n);
    } else if (whole_digits >= n) {
        put_digits(0, n);
        for (int i = n; i < whole_digits; ++i) put('0');
    } else {
        put_digits(0, whole_digits);
        put('.');
        put_digits(whole_digits, n);
    }
    return std::string(text.data(), length);
}

// Whole numbers this far from 0 have all their digits in 64 bits: every
// score the game can reach.
constexpr double whole_limit = 18446744073709551616.0;  // 2^64

std::string special_text(double v) {
    if (v == 0) return " 0";
    const std::string sign = std::signbit(v) ? "-" : " ";
    return sign + (std::isnan(v) ? "NaN" : "INF");
}

}  // namespace

std::string number_text(float value) {
    const double v = value;
    if (v == 0 || !std::isfinite(v)) return special_text(v);
    const double magnitude = std::fabs(v);
    if (magnitude < whole_limit && magnitude == std::floor(magnitude))
        return written(v < 0, round_whole(static_cast<std::uint64_t>(magnitude)));
    return written(v < 0, round_exactly(magnitude));
}

std::string number_text_by_expansion(float value) {
    const double v = value;
    if (v == 0 || !std::isfinite(v)) return special_text(v);
    return written(v < 0, round_exactly(std::fabs(v)));
}

}  // namespace updrift
