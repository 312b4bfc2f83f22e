// libFuzzer target for the game's decimal reader against the C library's
// strtof, which it stands in for: every number in the form the number items
// hand over (a sign, digits, a point, digits, an exponent) must read as the
// same float, to the bit. The input chooses the parts; long digit strings
// and far exponents reach the midpoints between floats and both ends of
// their range.
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_support.h"
#include "platform/internal.h"

namespace {

std::string digits(FuzzedDataProvider& input, std::size_t most) {
    std::string text =
        input.ConsumeBytesAsString(input.ConsumeIntegralInRange<std::size_t>(0, most));
    for (char& c : text) c = static_cast<char>('0' + static_cast<unsigned char>(c) % 10);
    return text;
}

std::string number_of(FuzzedDataProvider& input) {
    static constexpr const char* signs[] = {"", "-", "+"};
    std::string text = signs[input.ConsumeIntegralInRange(0, 2)];
    std::string whole = digits(input, 140);
    const std::string fraction = digits(input, 140);
    const bool point = input.ConsumeBool();
    if (whole.empty() && !(point && !fraction.empty())) whole = "1";  // at least one digit
    text += whole;
    if (point) text += "." + fraction;
    if (input.ConsumeBool()) {
        text += input.ConsumeBool() ? "E" : "e";
        text += signs[input.ConsumeIntegralInRange(0, 2)];
        const std::string exponent = digits(input, 6);
        text += exponent.empty() ? "0" : exponent;
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string text = number_of(input);
    const float ours = updrift::decimal_to_float(text);
    const float theirs = std::strtof(text.c_str(), nullptr);
    if (std::bit_cast<std::uint32_t>(ours) != std::bit_cast<std::uint32_t>(theirs))
        updrift::fuzzing::fail("the decimal reader differs from strtof for " + text);
    return 0;
}
