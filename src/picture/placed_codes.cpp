// The codes that need no walk: single bytes, and table codes whose strings
// lie whole on the screen already, copied from there.
//
// Places count from 1: the pixel at screen offset o has place o + 1, and 0
// is no place at all. The string of the code that repeats the previous
// string's first byte is the previous string, just put, and that byte.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "picture/code_reader.h"
#include "picture/fast_decoder.h"
#include "picture/raster.h"

namespace updrift::decoding {

namespace {

// A chunk read from a place may go a chunk less one byte beyond the end of
// its string, and must stay on the screen: no string with a place ends
// beyond this place.
constexpr std::int64_t last_place_end = screen_bytes + 1 - (copy_chunk - 1);

// Copies count bytes, count at least 1, from an earlier stretch of the
// screen, in whole chunks: up to a chunk less one byte beyond each end may be
// read and written as well. Each chunk is read whole before it is written,
// so a stretch that ends where the copy begins still gives its own bytes.
// Gives the first byte.
inline int copy_from_screen(std::uint8_t* to, const std::uint8_t* from, int count) {
    std::array<std::uint8_t, copy_chunk> chunk;
    std::memcpy(chunk.data(), from, copy_chunk);
    std::memcpy(to, chunk.data(), copy_chunk);
    for (int i = copy_chunk; i < count; i += copy_chunk) {
        std::array<std::uint8_t, copy_chunk> more;
        std::memcpy(more.data(), from + i, copy_chunk);
        std::memcpy(to + i, more.data(), copy_chunk);
    }
    return chunk[0];
}

// The 8 bytes from at on, the lowest first.
inline std::uint64_t word_at(const std::uint8_t* at) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint64_t word;
        std::memcpy(&word, at, 8);
        return word;
    } else {
        return little_endian_64(at);
    }
}

// The next entry is the previous string followed by one more byte, and lies
// where the previous string does. So it is known but for its last byte: the
// code that repeats the previous first byte finds its length and place in
// the table like any other code.
[[gnu::always_inline]] inline void expect_entry(WorkTables& tables, std::int64_t next_free,
                                                std::int64_t place, std::int64_t length) {
    tables.place_of[static_cast<std::size_t>(next_free)] = static_cast<std::uint16_t>(place);
    tables.length_of[static_cast<std::size_t>(next_free)] = static_cast<std::uint16_t>(length + 1);
}

// The entry after a string: the previous code's string followed by the
// first byte of the string just put.
[[gnu::always_inline]] inline void add_entry(WorkTables& tables, std::int64_t& next_free,
                                             std::int64_t& width, std::int64_t& mask,
                                             std::int64_t previous_code, std::int64_t first) {
    if (next_free >= table_entries) return;
    const auto entry = static_cast<std::size_t>(next_free);
    tables.prefix_of[entry] = static_cast<std::uint16_t>(previous_code);
    tables.suffix_of[entry] = static_cast<std::uint16_t>(first);
    ++next_free;
    if (next_free > mask && width < largest_code_width) {
        ++width;
        mask = mask * 2 + 1;
    }
}

// A string from its place, with a chunk of room after it; gives its first
// byte.
[[gnu::always_inline]] inline int copy_string(std::uint8_t* to, const std::uint8_t* from,
                                              std::int64_t length, bool repeats_first_byte) {
    const int first = copy_from_screen(to, from, static_cast<int>(length));
    // Without a branch: other strings put the byte among the stray ones
    // beyond them.
    to[length - 1 + (repeats_first_byte ? 0 : copy_chunk)] = static_cast<std::uint8_t>(first);
    return first;
}

// A string from its place near the end of the run: byte for byte, and
// nothing beyond it; gives its first byte.
[[gnu::always_inline]] inline int copy_string_bytes(std::uint8_t* to, const std::uint8_t* from,
                                                    std::int64_t length, bool repeats_first_byte) {
    std::memmove(to, from, static_cast<std::size_t>(length));
    const int first = from[0];
    if (repeats_first_byte) to[length - 1] = static_cast<std::uint8_t>(first);
    return first;
}

}  // namespace

// Returns at the first code it does not take, leaving it to be read again:
// the end code, a clear code, a code above next free, a code without a
// place, a code whose string the run has no room for with a chunk more, or a
// code whose bits reach beyond the sub-block at hand. The codes are read
// straight from the block by their bit position, which leaves registers for
// what changes from code to code.
[[gnu::noinline]] void decode_placed_codes(const CodeValues& values, WorkTables& tables,
                                           CodeReader& reader, Cursor& at, std::uint8_t* screen,
                                           Carried& carried) {
    const std::int64_t clear_code = values.clear_code;
    const std::int64_t run_end = at.dest - screen + 1 + at.room;
    // The last place where a single byte can go, short of the run's last
    // pixel, which begins the next run.
    const std::int64_t last_single = std::min(run_end - 2, last_place_end - 1);
    const std::uint8_t* const block = reader.block_bytes();
    const std::int64_t bit_limit = reader.code_bit_limit();
    std::int64_t bit = reader.bit_position();
    std::int64_t here = at.dest - screen + 1;
    std::int64_t next_free = carried.next_free;
    std::int64_t width = carried.width;
    std::int64_t mask = (std::int64_t{1} << width) - 1;
    std::int64_t previous_code = carried.previous_code;
    expect_entry(tables, next_free, carried.previous_place,
                 tables.length_of[static_cast<std::size_t>(previous_code)]);
    while (bit < bit_limit) {
        const auto code =
            static_cast<std::int64_t>(word_at(block + (bit >> 3)) >> (bit & 7)) & mask;
        if (code < clear_code) {
            if (here > last_single) break;
            screen[here - 1] = static_cast<std::uint8_t>(code);
            bit += width;
            add_entry(tables, next_free, width, mask, previous_code, code);
            previous_code = code;
            expect_entry(tables, next_free, here, 1);
            ++here;
            continue;
        }
        if (code - clear_code <= 1 || code > next_free) break;
        const std::int64_t from_place = tables.place_of[static_cast<std::size_t>(code)];
        const std::int64_t length = tables.length_of[static_cast<std::size_t>(code)];
        if (from_place == 0) break;
        std::uint8_t* const to = screen + (here - 1);
        const std::uint8_t* const from = screen + (from_place - 1);
        // The string of the code that repeats the previous first byte is the
        // previous string, which ends just where this one begins, and that
        // byte: its last byte is read before it is written, and put after.
        const bool repeats_first_byte = code == next_free;
        int first = 0;
        if (run_end - here >= length + copy_chunk) {
            first = copy_string(to, from, length, repeats_first_byte);
        } else {
            if (run_end - here <= length || here + length > last_place_end) break;
            first = copy_string_bytes(to, from, length, repeats_first_byte);
        }
        bit += width;
        add_entry(tables, next_free, width, mask, previous_code, first);
        previous_code = code;
        expect_entry(tables, next_free, here, length);
        here += length;
    }
    reader.go_to(bit);
    at = {screen + (here - 1), run_end - here};
    carried = {static_cast<int>(next_free), static_cast<int>(width),
               static_cast<int>(previous_code),
               tables.place_of[static_cast<std::size_t>(next_free)]};
}

}  // namespace updrift::decoding
