// The decoding rules, written plainly: what the game's fast decoder must
// give, screen byte for screen byte, and how it must end. One data byte at a
// time across the sub-blocks, one code at a time of the current width, each
// string walked down its prefix chain onto the stack and put one pixel at a
// time, in the image's own row order.
#include <array>
#include <cstdint>
#include <vector>

#include "picture/decoder.h"

namespace updrift {

namespace {

constexpr int table_entries = 4096;  // codes 0 to 4095
constexpr int largest_code_width = 12;

// A data byte wanted from the block terminator: where the game stops.
struct NoDataByte {};

struct RulesDecoding {
    // The file from the first sub-block's length byte on.
    const std::vector<std::uint8_t>& file;
    std::size_t file_position = 0;
    std::vector<std::uint8_t> block{};
    std::size_t block_position = 1;  // from 1, past the block to read the next one
    int current_byte = 0;
    int bits_left = 0;

    // The code values.
    int clear_code = 0;
    int end_code = 0;
    int first_free = 0;
    int next_free = 0;
    int start_width = 0;
    int width = 0;
    int mask = 0;
    int previous_code = 0;
    int first_byte = 0;
    std::array<std::uint16_t, table_entries> prefix_of{};
    std::array<std::uint16_t, table_entries> suffix_of{};
    std::array<std::uint16_t, table_entries> pixel_stack{};

    // The raster: 64-bit columns and rows, so that no image wraps them round.
    std::array<std::uint8_t, screen_bytes>& screen;
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::int64_t x_end = 0;
    std::int64_t y_end = 0;
    bool interlaced = false;
    std::int64_t x = 0;
    std::int64_t y = 0;
    int pass = 0;
    int step = 8;
    bool past_bottom = false;
};

// The file reads as 0 past its end.
int file_byte(RulesDecoding& d) {
    return d.file_position < d.file.size() ? d.file[d.file_position++] : 0;
}

int next_data_byte(RulesDecoding& d) {
    if (d.block_position > d.block.size()) {
        d.block.resize(static_cast<std::size_t>(file_byte(d)));
        for (std::uint8_t& byte : d.block) byte = static_cast<std::uint8_t>(file_byte(d));
        d.block_position = 1;
    }
    if (d.block.empty()) throw NoDataByte{};
    return d.block[d.block_position++ - 1];
}

// Least significant bit first: what is left of the current byte, then the
// low bits of the next bytes.
int next_code(RulesDecoding& d) {
    if (d.bits_left == 0) {
        d.current_byte = next_data_byte(d);
        d.bits_left = 8;
    }
    std::int32_t accumulator = d.current_byte >> (8 - d.bits_left);
    while (d.bits_left < d.width) {
        d.current_byte = next_data_byte(d);
        accumulator |= d.current_byte << d.bits_left;
        d.bits_left += 8;
    }
    d.bits_left -= d.width;
    return accumulator & d.mask;
}

// Interlaced rows come every 8th from row 0, every 8th from row 4, every
// 4th from row 2 and every 2nd from row 1; a pass with no row inside the
// image is passed over at once.
void next_row(RulesDecoding& d) {
    if (d.interlaced) {
        d.y += d.step;
        while (d.y >= d.y_end && d.pass < 4) {
            ++d.pass;
            if (d.pass == 1) {
                d.y = d.top + 4;
                d.step = 8;
            } else if (d.pass == 2) {
                d.y = d.top + 2;
                d.step = 4;
            } else if (d.pass == 3) {
                d.y = d.top + 1;
                d.step = 2;
            }
        }
    } else {
        ++d.y;
    }
    d.x = d.left;
    d.past_bottom = d.y > screen_height - 1;
}

// Pixels off the screen, beside it, above it or below it, are dropped.
void put_pixel(RulesDecoding& d, int value) {
    if (d.x >= 0 && d.x < screen_width && d.y >= 0 && d.y < screen_height)
        d.screen[static_cast<std::size_t>(d.y * screen_width + d.x)] =
            static_cast<std::uint8_t>(value);
    ++d.x;
    if (d.x == d.x_end) next_row(d);
}

void clear_table(RulesDecoding& d) {
    d.next_free = d.first_free;
    d.width = d.start_width;
    d.mask = (1 << d.width) - 1;
}

// A table code up to next free, or a single byte: its string walked onto
// the stack, last byte first, and put from its first byte on. A code equal
// to next free is the previous string followed by its own first byte. False
// for a chain that fills the whole stack, which runs in a circle: nothing of
// the code is put.
bool put_string(RulesDecoding& d, int code) {
    std::size_t count = 0;
    int walk = code;
    if (code == d.next_free) {
        walk = d.previous_code;
        d.pixel_stack[count++] = static_cast<std::uint16_t>(d.first_byte);
    }
    while (walk >= d.first_free) {
        if (count == d.pixel_stack.size()) return false;
        d.pixel_stack[count++] = d.suffix_of[static_cast<std::size_t>(walk)];
        walk = d.prefix_of[static_cast<std::size_t>(walk)];
    }
    d.first_byte = walk;
    put_pixel(d, d.first_byte);
    while (count > 0) put_pixel(d, d.pixel_stack[--count]);
    return true;
}

// The previous string followed by the first byte of the one just put; none
// once the table is full.
void add_entry(RulesDecoding& d) {
    if (d.next_free >= table_entries) return;
    d.prefix_of[static_cast<std::size_t>(d.next_free)] =
        static_cast<std::uint16_t>(d.previous_code);
    d.suffix_of[static_cast<std::size_t>(d.next_free)] = static_cast<std::uint16_t>(d.first_byte);
    ++d.next_free;
    if (d.next_free > d.mask && d.width < largest_code_width) {
        ++d.width;
        d.mask = d.mask * 2 + 1;
    }
}

// Decoding has three ends: the end code, a code above next free, and the
// rows past the bottom of the screen, tested only after a whole code.
void decode(RulesDecoding& d) {
    for (;;) {
        int code = next_code(d);
        if (code == d.end_code) return;
        if (code == d.clear_code) {
            clear_table(d);
            code = next_code(d);
            d.previous_code = code;
            d.first_byte = code;
            put_pixel(d, code);
        } else {
            if (code > d.next_free) return;
            if (!put_string(d, code)) return;
            add_entry(d);
            d.previous_code = code;
        }
        if (code == d.end_code || d.past_bottom) return;
    }
}

}  // namespace

DecodeEnd decode_image_by_rules(const std::vector<std::uint8_t>& image_data,
                                const ImageDescriptor& image, int min_code_size,
                                std::array<std::uint8_t, screen_bytes>& screen) {
    if (min_code_size < 0 || min_code_size >= largest_code_width || image.width == 0)
        return DecodeEnd::finished;
    RulesDecoding d{.file = image_data, .screen = screen};
    d.clear_code = 1 << min_code_size;
    d.end_code = d.clear_code + 1;
    d.first_free = d.clear_code + 2;
    d.start_width = min_code_size + 1;
    clear_table(d);
    d.left = image.left;
    d.top = image.top;
    d.x_end = d.left + image.width;
    d.y_end = d.top + image.height;
    d.interlaced = image.interlaced;
    d.x = d.left;
    d.y = d.top;
    try {
        decode(d);
    } catch (const NoDataByte&) {
        return DecodeEnd::data_ended;
    }
    return DecodeEnd::finished;
}

}  // namespace updrift
