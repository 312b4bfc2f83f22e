// The walks of the game's fast decoder down a string's prefix chain: short
// strings into words in a fixed number of steps, longer ones onto the stack,
// two at once side by side, and the walk that tests every code for tables
// that broken data has mixed up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "picture/fast_decoder.h"
#include "picture/raster.h"

namespace updrift::decoding {

// Strings of up to 16 bytes are gathered in 64-bit words instead of on the
// stack, with a fixed number of steps down their chain: such a walk has no
// branch to guess, and its bytes go to the screen in whole words.
constexpr int word_bytes = 8;

// A walk down a chain into a word: the bytes so far, the last one of the
// string highest, and the code reached. A walk that has reached the string's
// first byte stays there (the codes below first free are their own prefix),
// so extra steps only add copies of the first byte at the bottom.
struct WordWalk {
    std::uint64_t word;
    std::size_t walk;
};

inline WordWalk start_word_walk(const WorkTables& tables, int code, int previous_code,
                                int first_byte, bool repeats_first_byte) {
    if (repeats_first_byte)
        return {static_cast<std::uint8_t>(first_byte), static_cast<std::size_t>(previous_code)};
    const auto entry = static_cast<std::size_t>(code);
    return {static_cast<std::uint8_t>(tables.suffix_of[entry]), tables.prefix_of[entry]};
}

template <int steps>
inline void walk_steps(const WorkTables& tables, WordWalk& walk) {
    for (int i = 0; i < steps; ++i) {
        walk.word = walk.word << 8 | static_cast<std::uint8_t>(tables.suffix_of[walk.walk]);
        walk.walk = tables.prefix_of[walk.walk];
    }
}

// Walks down a chain whose length is known onto the stack, from its top
// down to string; gives the first byte.
inline int walk_onto_stack(const WorkTables& tables, int code, int previous_code, int first_byte,
                           bool repeats_first_byte, std::uint16_t* stack_top,
                           std::uint16_t* string) {
    std::uint16_t* place = stack_top;
    auto walk = static_cast<std::size_t>(code);
    if (repeats_first_byte) {
        *--place = static_cast<std::uint16_t>(first_byte);
        walk = static_cast<std::size_t>(previous_code);
    }
    while (place != string) {
        *--place = tables.suffix_of[walk];
        walk = tables.prefix_of[walk];
    }
    return string[0];
}

// The walk for tables that broken data has mixed up: it tests every code it
// meets, and gives the string's start on the stack, or none for a chain that
// fills the whole stack, which runs in a circle.
[[gnu::noinline]] const std::uint16_t* walk_testing_each_code(const WorkTables& tables, int code,
                                                              int previous_code, int first_byte,
                                                              bool repeats_first_byte,
                                                              int first_free,
                                                              std::uint16_t* stack_top);

// Walks two chains of known length onto the stack at once, a step of each in
// turn, each from just above its string's end down to its start, as many
// steps as the longer one takes. Neither walk waits for the other's loads,
// so the processor keeps a load of each in flight, and the two take the time
// of the longer one. The shorter walk, once at its string's first byte, stays
// there: the codes below first free are their own prefix and last byte, so
// its further steps write that byte again where it already is.
//
// Kept out of line, with registers of its own for the two walks.
[[gnu::noinline]] void walk_two_chains(const WorkTables& tables, std::size_t walk_a,
                                       std::uint16_t* string_a, std::ptrdiff_t steps_a,
                                       std::size_t walk_b, std::uint16_t* string_b,
                                       std::ptrdiff_t steps_b);

// Walks a string of at most bytes bytes (2 to 16) into words, in a fixed
// number of steps, and puts it; gives true once the rows have run past the
// bottom. first_byte takes the string's first byte.
template <int bytes>
inline bool walk_and_put_words(const WorkTables& tables, WordWalk walk, int length, Raster& raster,
                               Cursor& at, int& first_byte) {
    static_assert(bytes >= 2 && bytes <= 2 * word_bytes);
    bool past_bottom = false;
    if constexpr (bytes <= word_bytes) {
        walk_steps<bytes - 1>(tables, walk);
        past_bottom = raster.put_word(at, walk.word >> 8 * (bytes - length), length);
    } else {
        walk_steps<word_bytes - 1>(tables, walk);
        const std::uint64_t last_bytes = walk.word;
        walk.word = 0;
        walk_steps<bytes - word_bytes>(tables, walk);
        past_bottom = raster.put_words(at, walk.word >> 8 * (bytes - length), last_bytes, length);
    }
    first_byte = static_cast<int>(walk.walk);
    return past_bottom;
}

}  // namespace updrift::decoding
