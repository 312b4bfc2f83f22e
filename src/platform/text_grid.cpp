// The 40 x 25 text grid over the screen: cursor, printing, typed lines.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "host/escaped_text.h"
#include "host/trace.h"
#include "platform/font.h"
#include "platform/internal.h"
#include "platform/platform.h"

namespace updrift {

namespace {

constexpr int cell_size = 8;
constexpr std::size_t longest_typed_line = 255;

// A glyph row's 8 bits as its 8 pixels, 1 or 0 each, the leftmost bit in the
// leftmost pixel, laid out as the screen's bytes: one multiplication by the
// text colour gives the row, and one store puts it on the screen.
constexpr std::array<std::uint64_t, 256> pixels_of_bits = [] {
    std::array<std::uint64_t, 256> table{};
    for (unsigned bits = 0; bits < table.size(); ++bits)
        for (int x = 0; x < cell_size; ++x) {
            const int byte = std::endian::native == std::endian::little ? x : cell_size - 1 - x;
            table[bits] |= std::uint64_t{(bits >> (7 - x)) & 1u} << (8 * byte);
        }
    return table;
}();

void draw_character(int row, int column, unsigned char code) {
    static constexpr Glyph blank{};
    const Glyph& glyph = code < font_glyphs.size() ? font_glyphs[code] : blank;
    const int left = (column - 1) * cell_size;
    const int top = (row - 1) * cell_size;
    for (int y = 0; y < cell_size; ++y) {
        std::uint8_t* pixel =
            &display.pixels[static_cast<std::size_t>((top + y) * screen_width + left)];
        // The row's bits from the left: 1 in the text colour, 0 in black.
        const std::uint64_t row_pixels =
            pixels_of_bits[glyph[static_cast<std::size_t>(y)]] * display.text_colour;
        std::memcpy(pixel, &row_pixels, cell_size);
    }
}

// Moves the screen up by one text row, as the PC did at the bottom of the grid.
// A text row at a time, so that no copy overlaps its source: the checked
// builds move overlapping bytes one at a time. The new row's black is a
// byte, not an int, so that the fill is one memset rather than a loop.
void scroll_up() {
    constexpr std::size_t row_bytes = cell_size * screen_width;
    std::uint8_t* const screen = display.pixels.data();
    for (std::size_t to = 0; to + row_bytes < display.pixels.size(); to += row_bytes)
        std::memcpy(screen + to, screen + to + row_bytes, row_bytes);
    std::fill(display.pixels.end() - row_bytes, display.pixels.end(), std::uint8_t{0});
}

// Undoes the step of one printed character. From column 1 it goes to the last column of the row
// above; from just past the last column, to the last column; at the top left it stays.
void step_back_one_cell() {
    if (display.cursor_column > 1) {
        --display.cursor_column;
    } else if (display.cursor_row > 1) {
        --display.cursor_row;
        display.cursor_column = text_columns;
    }
}

// Reads keys up to Enter, echoing what is typed; Backspace takes back one.
// Every character from the blank on is part of the line, DEL and the codes
// above 127 too (the font shows them as blank cells); the other control
// keys belong to the line editor and never to the line.
std::string read_typed_line() {
    std::string line;
    for (;;) {
        const std::string key = read_key();
        if (key.size() != 1) continue;  // no key, or an extended key
        const unsigned char code = static_cast<unsigned char>(key[0]);
        if (code == '\r') return line;
        if (code == '\b') {
            // With nothing typed, Backspace must not eat into the prompt.
            if (line.empty()) continue;
            line.pop_back();
            step_back_one_cell();
            draw_character(display.cursor_row, display.cursor_column, ' ');
            continue;
        }
        // Enter and Backspace are handled above, so they still work once the line holds 255
        // characters.
        if (code < 32 || line.size() >= longest_typed_line) continue;
        line += key;
        print_text(key, false);
    }
}

}  // namespace

void new_text_line() {
    display.cursor_column = 1;
    // On the bottom row the cursor stays and the picture moves up instead.
    if (display.cursor_row < text_rows) ++display.cursor_row;
    else scroll_up();
}

void locate(float row, float column) {
    const int r = whole_number(row), c = whole_number(column);
    if (r < 1 || r > text_rows || c < 1 || c > text_columns)
        stop_program("Illegal function call", "locate");
    display.cursor_row = r;
    display.cursor_column = c;
}

void print_text(std::string_view text, bool line_end) {
    if (!text.empty()) {
        const int cells_left = text_columns + 1 - display.cursor_column;
        if (static_cast<int>(text.size()) > cells_left && display.cursor_column != 1)
            new_text_line();
        // A typed name or one read from "dats.qel" may hold any byte: the
        // trace shows those outside printable ASCII as \xNN, so that its
        // lines stay tab-separated text.
        if (tracing())
            note_event("print", std::to_string(display.cursor_row) + "\t" +
                                    std::to_string(display.cursor_column) + "\t" +
                                    escaped_text(text));
        for (const char ch : text) {
            if (display.cursor_column > text_columns) new_text_line();
            draw_character(display.cursor_row, display.cursor_column,
                           static_cast<unsigned char>(ch));
            ++display.cursor_column;
        }
    }
    if (line_end) new_text_line();
}

std::string input_line(std::string_view prompt) {
    for (;;) {
        print_text(std::string(prompt) + "? ", false);
        const std::string line = read_typed_line();
        // Enter is not echoed by read_typed_line, so the line is ended here.
        print_text("", true);
        std::size_t pos = 0;
        TextItem item;
        if (!parse_text_item(line, pos, item)) return "";  // a blank line is the empty text
        // Only a single item that takes up the whole line is accepted; a comma after it or text
        // left over brings the prompt again.
        if (!item.ended_by_comma && pos == line.size()) return item.text;
        print_text("Redo from start", true);
    }
}

}  // namespace updrift
