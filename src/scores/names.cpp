/*
 * Checks or repairs a name byte by byte, and separately escapes text for HTML, sharing no state
 * between calls.
 */
#include "scores/names.h"

namespace updrift::scores {

namespace {

// Bytes from 0x80 up fail whether char is signed (negative) or unsigned (above 0x7e).
bool printable(char c) { return c >= 0x20 && c <= 0x7e; }

}  // namespace

std::optional<std::string> given_name(std::string_view text) {
    // Empty text passes and gives an empty name, not nullopt.
    if (text.size() > most_name_bytes) return std::nullopt;
    for (char c : text)
        if (!printable(c)) return std::nullopt;
    return std::string(text);
}

std::string typed_name(std::string_view text) {
    std::string name;
    for (char c : text.substr(0, most_name_bytes)) name += printable(c) ? c : '?';
    return name;
}

std::string html_escaped(std::string_view text) {
    std::string escaped;
    // One pass, so an added '&' is not escaped again.
    for (char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&#39;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

}  // namespace updrift::scores
