// What the files of the game's fast decoder share: the sizes of its tables
// and blocks, its work tables, and the values it carries from code to code.
#pragma once

#include <array>
#include <cstdint>

#include "platform/platform.h"

namespace updrift::decoding {

constexpr int table_entries = 4096;     // codes 0 to 4095
constexpr int largest_code_width = 12;  // bits
constexpr int largest_block_bytes = 255;
constexpr int copy_chunk = 16;  // pixels put on the screen in one go

// The decoder's work tables: the string table as prefix code and last byte
// per code, and the stack on which a string is gathered last byte first.
struct WorkTables {
    std::array<std::uint16_t, table_entries> prefix_of{};
    std::array<std::uint16_t, table_entries> suffix_of{};
    std::array<std::uint16_t, table_entries> pixel_stack{};
    // The length of each code's string.
    std::array<std::uint16_t, table_entries + 1> length_of{};
    // Where each table code's string already lies whole on the screen, as
    // 1 + the screen offset of its first byte, or 0 where it does not.
    // While codes are copied from their places, the entry at next free holds
    // the length and place that the next entry will have, and the one past
    // the table is there for when the table is full.
    std::array<std::uint16_t, table_entries + 1> place_of{};
    // Never written: a string at the top of the stack is copied out in
    // whole chunks, and its last chunk may reach into these.
    std::array<std::uint16_t, copy_chunk> past_the_stack{};
    // The screen as decoding found it, for the bytes beyond the last pixel
    // put: the rows decoding enters, kept as it enters them.
    std::array<std::uint8_t, screen_bytes> screen_before;
};

// What a code size makes of the code values; fixed for the whole image.
struct CodeValues {
    int clear_code = 0;
    int end_code = 0;
    int first_free = 0;
    int start_width = 0;
};

// What the decoding loop changes from code to code. It stays in the loop's
// locals, where the stores into the screen cannot touch it: out-of-line
// steps get a copy (Carried).
struct DecoderState {
    int next_free;
    int width;
    int previous_code;
    int first_byte;
    int previous_place;  // 1 + where the previous code's string lies, or 0
    // Whether every entry was made from codes of the current table, so that
    // a walk may count its steps by the string's length.
    bool lengths_hold;
};

// The width grows when next free passes its largest code.
inline int width_for(int next_free, int width) {
    return next_free >> width != 0 && width < largest_code_width ? width + 1 : width;
}

// What decoding carries from one code to the next into the codes that need
// no walk, and back.
struct Carried {
    int next_free;
    int width;
    int previous_code;
    int previous_place;  // 1 + where the previous code's string lies, or 0
};

class CodeReader;
struct Cursor;

// The codes that need no walk, copied from where their strings lie on the
// screen (placed_codes.cpp); decoding goes on from where they stop.
void decode_placed_codes(const CodeValues& values, WorkTables& tables, CodeReader& reader,
                         Cursor& at, std::uint8_t* screen, Carried& carried);

}  // namespace updrift::decoding
