// A decimal number's nearest float, worked out exactly on whole numbers of a
// few hundred bits. The C library's strtof gives the same float, but brings
// its long double arithmetic along, which the web page would carry as code
// done in software.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "platform/internal.h"

namespace updrift {

namespace {

// Of a longer number, the digits past these stand for one more digit, 1,
// when any of them is not 0: no midpoint between two floats has more than
// 113 significant digits, so that rounds as all the digits would.
constexpr int kept_digits = 120;
// From 1E39 on every number is past the largest float and its half step;
// below 1E-46 every one is nearer 0 than the least float.
constexpr long long largest_power = 38;
constexpr long long smallest_power = -46;
// Exponents are held here at most, far past either end.
constexpr long long exponent_limit = 100000;
// A float's 24 bits, and the power of two of the least one's last bit.
constexpr int float_bits = 24;
constexpr int least_float_shift = 149;

// A whole number of up to 768 bits, the lowest 32 first.
class Whole {
public:
    void multiply_add(std::uint32_t factor, std::uint32_t addend) {
        std::uint64_t carry = addend;
        for (std::uint32_t& limb : limbs_) {
            const std::uint64_t product = std::uint64_t{limb} * factor + carry;
            limb = static_cast<std::uint32_t>(product);
            carry = product >> 32;
        }
    }
    void shift_left(int bits) {
        const int words = bits / 32;
        const int rest = bits % 32;
        for (int i = limb_count - 1; i >= 0; --i) {
            const int from = i - words;
            const std::uint64_t high = from >= 0 ? limbs_[std::size_t(from)] : 0;
            const std::uint64_t low = from >= 1 ? limbs_[std::size_t(from - 1)] : 0;
            limbs_[std::size_t(i)] = static_cast<std::uint32_t>(((high << 32 | low) << rest) >> 32);
        }
    }
    int compare(const Whole& other) const {
        for (int i = limb_count - 1; i >= 0; --i) {
            if (limbs_[std::size_t(i)] != other.limbs_[std::size_t(i)])
                return limbs_[std::size_t(i)] < other.limbs_[std::size_t(i)] ? -1 : 1;
        }
        return 0;
    }
    void subtract(const Whole& other) {
        std::int64_t borrow = 0;
        for (std::size_t i = 0; i < limbs_.size(); ++i) {
            const std::int64_t difference = std::int64_t{limbs_[i]} - other.limbs_[i] - borrow;
            limbs_[i] = static_cast<std::uint32_t>(difference);
            borrow = difference < 0 ? 1 : 0;
        }
    }
    bool is_zero() const { return compare(Whole{}) == 0; }

private:
    static constexpr int limb_count = 24;
    std::array<std::uint32_t, limb_count> limbs_{};
};

// digits * 10^power, with the sign apart.
struct Decimal {
    bool negative = false;
    Whole digits;
    long long count = 0;  // significant digits in digits
    long long power = 0;
};

void take_digit(Decimal& d, int digit, bool after_point, bool& dropped_nonzero) {
    if (d.count == 0 && digit == 0) {
        if (after_point) --d.power;  // a leading zero places the digits lower
        return;
    }
    if (d.count < kept_digits) {
        d.digits.multiply_add(10, static_cast<std::uint32_t>(digit));
        ++d.count;
        if (after_point) --d.power;
        return;
    }
    if (digit != 0) dropped_nonzero = true;
    if (!after_point) ++d.power;
}

// Sign, digits, point, digits, and E or e with a signed exponent.
Decimal read_decimal(std::string_view text) {
    Decimal d;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) d.negative = text[i++] == '-';
    bool dropped_nonzero = false;
    bool after_point = false;
    for (; i < text.size(); ++i) {
        if (text[i] == '.' && !after_point) after_point = true;
        else if (text[i] >= '0' && text[i] <= '9')
            take_digit(d, text[i] - '0', after_point, dropped_nonzero);
        else break;
    }
    if (dropped_nonzero) {
        d.digits.multiply_add(10, 1);
        ++d.count;
        --d.power;
    }
    if (i >= text.size() || (text[i] != 'E' && text[i] != 'e')) return d;
    ++i;
    bool negative_exponent = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative_exponent = text[i++] == '-';
    long long exponent = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        exponent = std::min(exponent * 10 + (text[i] - '0'), exponent_limit);
    d.power += negative_exponent ? -exponent : exponent;
    return d;
}

Whole power_of_ten(long long power) {
    Whole result;
    result.multiply_add(0, 1);
    for (long long i = 0; i < power; ++i) result.multiply_add(10, 0);
    return result;
}

// The number times 2^shift: its whole part, below 2^32 for the shifts
// nearest_float tries, and how the rest compares with one half.
struct Scaled {
    std::uint32_t whole = 0;
    int rest_against_half = 0;
};

Scaled scaled(const Decimal& d, int shift) {
    Whole over = d.digits;
    for (long long i = 0; i < d.power; ++i) over.multiply_add(10, 0);
    Whole under = power_of_ten(-d.power);
    if (shift >= 0) over.shift_left(shift);
    else under.shift_left(-shift);
    Scaled result;
    for (int bit = 31; bit >= 0; --bit) {
        Whole part = under;
        part.shift_left(bit);
        if (over.compare(part) < 0) continue;
        over.subtract(part);
        result.whole |= std::uint32_t{1} << bit;
    }
    over.shift_left(1);
    result.rest_against_half = over.compare(under);
    return result;
}

int bit_length(std::uint32_t value) {
    int bits = 0;
    for (; value != 0; value >>= 1) ++bits;
    return bits;
}

// The shift that gives the number 24 whole bits, or the least float's shift
// when it is smaller: tried from an estimate of its power of two, then
// moved by as many bits as its whole part has too many or too few. The rest
// rounds it half to even.
float nearest_float(const Decimal& d) {
    const long long first_power = d.power + d.count - 1;
    const double log2_of_10 = 3.321928094887362;
    int shift = static_cast<int>(float_bits - 1 - std::floor(double(first_power) * log2_of_10));
    shift = std::min(shift, least_float_shift);
    for (;;) {
        const Scaled s = scaled(d, shift);
        const int moved = std::min(shift + float_bits - bit_length(s.whole), least_float_shift);
        if (moved != shift) {
            shift = moved;
            continue;
        }
        const bool up = s.rest_against_half > 0 || (s.rest_against_half == 0 && (s.whole & 1) != 0);
        return std::ldexp(static_cast<float>(s.whole + (up ? 1 : 0)), -shift);
    }
}

}  // namespace

float decimal_to_float(std::string_view text) {
    const Decimal d = read_decimal(text);
    const float sign = d.negative ? -1.0f : 1.0f;
    if (d.digits.is_zero()) return std::copysign(0.0f, sign);
    const long long first_power = d.power + d.count - 1;
    if (first_power > largest_power) return std::copysign(HUGE_VALF, sign);
    if (first_power < smallest_power) return std::copysign(0.0f, sign);
    return std::copysign(nearest_float(d), sign);
}

}  // namespace updrift
