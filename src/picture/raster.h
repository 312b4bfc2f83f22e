// The raster placement of the game's fast decoder: where the pixels go on
// the screen, in the image's own row order, sequential or interlaced, and
// how whole strings and words of pixels go there at once.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "picture/decoder.h"
#include "picture/fast_decoder.h"

namespace updrift::decoding {

// Where the next pixel goes while pixels can be stored straight: room pixels
// from dest on lie on the screen, inside the current run (a stretch of the
// current row, or of the rows that follow on from it), with at least one
// more pixel of the run after them.
struct Cursor {
    std::uint8_t* dest = nullptr;
    std::int64_t room = 0;
};

inline void copy_low_bytes(std::uint8_t* __restrict to, const std::uint16_t* __restrict from,
                           std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) to[i] = static_cast<std::uint8_t>(from[i]);
}

// The 8 bytes of word at to, lowest first.
inline void store_word(std::uint8_t* to, std::uint64_t word) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(to, &word, 8);
    } else {
        for (int i = 0; i < 8; ++i) to[i] = static_cast<std::uint8_t>(word >> 8 * i);
    }
}

// A whole chunk in one go: the processor narrows it with a few wide loads
// and one store.
inline void copy_chunk_of_low_bytes(std::uint8_t* to, const std::uint16_t* from) {
    for (int i = 0; i < copy_chunk; ++i) to[i] = static_cast<std::uint8_t>(from[i]);
}

// Where the pixels go, in the image's own row order. Columns are kept in 64
// bits, so no run of pixels can wrap them round, and a row of negative width
// (x never meets x end) simply never ends.
//
// Strings are copied out in whole chunks where the row has room for them, so
// up to a chunk less one pixel beyond the last one put may hold stray bytes.
// The next strings cover them; when decoding ends, put_back_ahead restores
// them from the row as it was when decoding entered it.
//
// When the rows follow on from each other in the screen's memory (whole
// screen rows, not interlaced, from a row on the screen), a run goes on
// across the ends of rows, to the end of the screen.
class Raster {
    // The x end of a row that never ends: far beyond any column a picture
    // can reach, and far from overflowing.
    static constexpr std::int64_t never = std::int64_t{1} << 62;

public:
    Raster(const ImageDescriptor& image, std::uint8_t* screen, std::uint8_t* screen_before);

    Cursor start() { return open_run(left_); }
    std::uint8_t* screen() const { return screen_; }

    // Puts count pixels, the low bytes of values, one after the other; true
    // once the rows have run past the bottom of the screen. Values may be
    // read a chunk beyond their count.
    bool put(Cursor& at, const std::uint16_t* values, std::int64_t count) {
        if (count < at.room) {
            if (count + copy_chunk <= at.room) {
                for (std::int64_t i = 0; i < count; i += copy_chunk)
                    copy_chunk_of_low_bytes(at.dest + i, values + i);
            } else {
                copy_low_bytes(at.dest, values, count);
            }
            at.dest += count;
            at.room -= count;
            return false;
        }
        at = put_across_edges(at, values, count);
        return past_bottom_;
    }

    // Puts the low byte of value.
    bool put_byte(Cursor& at, int value) {
        if (1 < at.room) {
            *at.dest++ = static_cast<std::uint8_t>(value);
            --at.room;
            return false;
        }
        const auto one = static_cast<std::uint16_t>(value);
        at = put_across_edges(at, &one, 1);
        return past_bottom_;
    }

    // Puts count pixels, 9 to 16: the low count - 8 bytes of first_bytes,
    // lowest first, then the 8 bytes of last_bytes.
    bool put_words(Cursor& at, std::uint64_t first_bytes, std::uint64_t last_bytes,
                   std::int64_t count) {
        if (count < at.room) {
            store_word(at.dest, first_bytes);
            store_word(at.dest + count - 8, last_bytes);
            at.dest += count;
            at.room -= count;
            return false;
        }
        std::array<std::uint16_t, 16> values{};
        for (std::int64_t i = 0; i < count - 8; ++i)
            values[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(first_bytes >> 8 * i);
        for (std::int64_t i = 0; i < 8; ++i)
            values[static_cast<std::size_t>(count - 8 + i)] =
                static_cast<std::uint8_t>(last_bytes >> 8 * i);
        at = put_across_edges(at, values.data(), count);
        return past_bottom_;
    }

    // Puts the count low bytes of word, lowest first; count is at most 8.
    bool put_word(Cursor& at, std::uint64_t word, std::int64_t count) {
        if (count + 8 <= at.room) {
            store_word(at.dest, word);
            at.dest += count;
            at.room -= count;
            return false;
        }
        std::array<std::uint16_t, 8> values{};
        for (std::int64_t i = 0; i < count; ++i)
            values[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(word >> 8 * i);
        at = put_across_edges(at, values.data(), count);
        return past_bottom_;
    }

    // The row ahead of the cursor as it was before the last chunks.
    void put_back_ahead(const Cursor& at) const {
        const std::int64_t count = std::min<std::int64_t>(at.room, copy_chunk);
        if (count > 0) std::copy_n(screen_before_ + (at.dest - screen_), count, at.dest);
    }

private:
    // A run that meets an edge of the screen or the end of its row: each
    // stretch within one row is cut to the screen's columns once.
    [[gnu::noinline]] Cursor put_across_edges(Cursor at, const std::uint16_t* values,
                                              std::int64_t count);
    // The stretch of the current row from column x that needs no cutting.
    Cursor open_run(std::int64_t x);
    void next_row();
    // Rows above or below the screen are decoded and dropped. A row on the
    // screen is kept as it was, for put_back_ahead.
    void enter_row();

    std::uint8_t* const screen_;
    std::uint8_t* const screen_before_;
    const int left_;
    const int top_;
    const bool interlaced_;
    const std::int64_t x_end_;
    const bool rows_follow_on_;
    int y_;
    const int y_end_;
    int pass_ = 0;
    int step_ = 8;
    bool past_bottom_ = false;
    std::uint8_t* row_ = nullptr;  // the screen row of y, or none off the screen
    // Where the cursor's current run began: its column and its place.
    std::int64_t run_x_ = 0;
    std::uint8_t* run_dest_ = nullptr;
};

}  // namespace updrift::decoding
