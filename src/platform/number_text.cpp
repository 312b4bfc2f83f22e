// The text form of a number: a sign position, then up to 7 significant digits.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/platform.h"

namespace updrift {

namespace {

constexpr int significant_digits = 7;

struct Decimal {
    std::string digits;   // no trailing zeros
    int first_power = 0;  // the power of ten of the first digit
};

// The magnitude rounded half up to 7 significant digits. A float's exact
// decimal expansion has at most 112 significant digits, so printing 120 of
// them leaves nothing hidden for the rounding to miss.
Decimal round_to_seven(double magnitude) {
    char exact[160];
    std::snprintf(exact, sizeof exact, "%.119e", magnitude);
    std::string all;
    const char* p = exact;
    for (; *p != 'e'; ++p)
        if (*p != '.') all += *p;
    Decimal result;
    result.first_power = std::atoi(p + 1);
    std::string kept = all.substr(0, significant_digits);
    if (all[significant_digits] >= '5') {
        int i = significant_digits - 1;
        while (i >= 0 && kept[static_cast<std::size_t>(i)] == '9')
            kept[static_cast<std::size_t>(i--)] = '0';
        if (i < 0) {
            kept.insert(kept.begin(), '1');
            kept.pop_back();
            ++result.first_power;
        } else {
            ++kept[static_cast<std::size_t>(i)];
        }
    }
    while (kept.size() > 1 && kept.back() == '0') kept.pop_back();
    result.digits = kept;
    return result;
}

std::string exponent_form(const Decimal& d) {
    std::string text(1, d.digits[0]);
    if (d.digits.size() > 1) text += "." + d.digits.substr(1);
    const int power = d.first_power;
    char exponent[16];
    std::snprintf(exponent, sizeof exponent, "E%c%02d", power < 0 ? '-' : '+', std::abs(power));
    return text + exponent;
}

std::string plain_form(const Decimal& d) {
    const int n = static_cast<int>(d.digits.size());
    const int whole_digits = d.first_power + 1;  // e + n
    if (whole_digits <= 0)
        return "." + std::string(static_cast<std::size_t>(-whole_digits), '0') + d.digits;
    if (whole_digits >= n)
        return d.digits + std::string(static_cast<std::size_t>(whole_digits - n), '0');
    return d.digits.substr(0, static_cast<std::size_t>(whole_digits)) + "." +
           d.digits.substr(static_cast<std::size_t>(whole_digits));
}

}  // namespace

std::string number_text(float value) {
    const double v = value;
    const std::string sign = std::signbit(v) && v != 0 ? "-" : " ";
    if (v == 0) return " 0";
    if (std::isnan(v)) return sign + "NaN";
    if (std::isinf(v)) return sign + "INF";
    const Decimal d = round_to_seven(std::fabs(v));
    const int n = static_cast<int>(d.digits.size());
    const int last_power = d.first_power - (n - 1);  // e
    if (last_power + n > significant_digits || last_power < -significant_digits)
        return sign + exponent_form(d);
    return sign + plain_form(d);
}

}  // namespace updrift
