#include "platform/decimal_text.h"

#include <charconv>
#include <cstdio>

namespace updrift {

namespace {

// Room for any double: "%.3f" of the largest has 309 digits before the point.
constexpr std::size_t longest_text = 320;

// The standard's to_chars with a precision writes exactly what printf writes
// in the "C" locale. Where the library has no floating-point to_chars,
// printf itself does the work.
void append_formatted(std::string& out, double value, [[maybe_unused]] std::chars_format format,
                      [[maybe_unused]] int precision, const char* printf_format) {
    char text[longest_text];
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
    const auto written = std::to_chars(text, text + sizeof text, value, format, precision);
    if (written.ec == std::errc()) {
        out.append(text, written.ptr);
        return;
    }
#endif
    const int length = std::snprintf(text, sizeof text, printf_format, value);
    if (length > 0) out.append(text, static_cast<std::size_t>(length));
}

}  // namespace

void append_fixed_3(std::string& out, double value) {
    append_formatted(out, value, std::chars_format::fixed, 3, "%.3f");
}

void append_general(std::string& out, double value) {
    append_formatted(out, value, std::chars_format::general, 6, "%g");
}

}  // namespace updrift
