// The items of a text file or a typed line: blanks, quotes, commas, line ends.
#include <cmath>
#include <limits>
#include <string>

#include "platform/internal.h"

namespace updrift {

namespace {

constexpr char blank = ' ';
constexpr char quote = '"';
constexpr char comma = ',';
constexpr char cr = '\r';
constexpr char lf = '\n';

void skip_blanks(std::string_view data, std::size_t& pos) {
    while (pos < data.size() && data[pos] == blank) ++pos;
}

bool at(std::string_view data, std::size_t pos, char c) {
    return pos < data.size() && data[pos] == c;
}

// A comma, or a CR with the LF after it, closes an item.
void consume_separator(std::string_view data, std::size_t& pos, TextItem* item) {
    if (at(data, pos, comma)) {
        ++pos;
        if (item) item->ended_by_comma = true;
    } else if (at(data, pos, cr)) {
        ++pos;
        if (at(data, pos, lf)) ++pos;
    }
}

void read_quoted(std::string_view data, std::size_t& pos, TextItem& item) {
    ++pos;  // the opening quote
    const std::size_t close = data.find(quote, pos);
    const std::size_t end = close == std::string_view::npos ? data.size() : close;
    item.text = std::string(data.substr(pos, end - pos));
    pos = close == std::string_view::npos ? end : end + 1;
    skip_blanks(data, pos);
    consume_separator(data, pos, &item);
}

// Up to a comma or a CR; an LF not after a CR (and a CR right after it) is skipped.
void read_unquoted(std::string_view data, std::size_t& pos, TextItem& item) {
    while (pos < data.size()) {
        const char c = data[pos];
        if (c == comma || c == cr) break;
        ++pos;
        if (c == lf) {
            if (at(data, pos, cr)) ++pos;
            continue;
        }
        item.text += c;
    }
    consume_separator(data, pos, &item);
    while (!item.text.empty() && item.text.back() == blank) item.text.pop_back();
}

// The longest leading part in the decimal forms the game writes: sign,
// digits, point, digits, and an exponent. Anything else reads as 0.
float decimal_value(const std::string& text) {
    std::size_t i = 0;
    auto digits = [&] {
        const std::size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        return i > from;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    bool any = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        any = digits() || any;
    }
    if (!any) return 0;
    std::size_t end = i;
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (digits()) end = i;
    }
    // Past the float range the value is held at the largest finite float,
    // so that no record can read as an infinite score.
    const float value = decimal_to_float(std::string_view(text).substr(0, end));
    if (std::isinf(value)) return std::copysign(std::numeric_limits<float>::max(), value);
    return value;
}

}  // namespace

bool parse_text_item(std::string_view data, std::size_t& pos, TextItem& item) {
    item = TextItem{};
    skip_blanks(data, pos);
    if (pos >= data.size()) return false;
    if (data[pos] == quote) read_quoted(data, pos, item);
    else read_unquoted(data, pos, item);
    return true;
}

bool parse_number_item(std::string_view data, std::size_t& pos, float& value) {
    skip_blanks(data, pos);
    if (pos >= data.size()) return false;
    std::string text;
    while (pos < data.size() && data[pos] != blank && data[pos] != comma && data[pos] != cr)
        text += data[pos++];
    skip_blanks(data, pos);
    consume_separator(data, pos, nullptr);
    value = decimal_value(text);
    return true;
}

}  // namespace updrift
