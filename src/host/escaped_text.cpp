/*
 * Builds the quoted copy byte by byte, so one accented UTF-8 letter becomes several escapes.
 */
#include "host/escaped_text.h"

namespace updrift {

std::string escaped_text(std::string_view text) {
    static constexpr char hex_digits[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        // Unsigned, since a negative char would index hex_digits out of range.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f) {
            escaped += c;
        } else {
            escaped += "\\x";
            escaped += hex_digits[byte >> 4];
            escaped += hex_digits[byte & 15];
        }
    }
    return escaped;
}

}  // namespace updrift
