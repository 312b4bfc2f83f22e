// The code reader of the game's fast decoder: the codes of the image data,
// packed least significant bit first across the data sub-blocks.
#pragma once

#include <array>
#include <cstdint>

#include "picture/fast_decoder.h"

namespace updrift::decoding {

// The bytes of the current data sub-block of the image data.
// A word more than the longest sub-block: a code near the end of a sub-block
// can then be read as a whole word, whose bytes beyond the sub-block are not
// part of the code.
using DataBlock = std::array<std::uint8_t, largest_block_bytes + 8>;

// Reads the next sub-block into block; gives its length, 0 for the block
// terminator. Kept out of line (with the file's other blocks, picture.cpp):
// it runs once per 255 bytes.
int read_data_block(DataBlock& block);

inline std::uint64_t little_endian_64(const std::uint8_t* bytes) {
    std::uint64_t word = 0;
    for (int i = 7; i >= 0; --i) word = word << 8 | bytes[i];
    return word;
}

// What the code reader gives when a code needs a byte and the sub-blocks
// have ended: a value above every code, and above next free even when the
// table is full.
constexpr int data_ended = 2 * table_entries;

// Codes are packed least significant bit first: a code takes the bits left
// over in the current byte and goes on in the low bits of the next ones. The
// reader holds up to 64 bits of the current sub-block ahead of the codes; it
// reads the next sub-block from the file only when a code needs a byte of
// it, so nothing after the end code is read, and the block terminator is
// met exactly where one byte at a time would meet it.
class CodeReader {
public:
    // The block lives outside the reader, so that the reader's own values
    // never leave the decoding loop's registers.
    explicit CodeReader(DataBlock& block)
        : next_(block.data()), end_(block.data()), block_(&block) {}

    int next(int width) {
        if (!top_up(width)) return data_ended;
        const int code = code_at_hand(width);
        take(width);
        return code;
    }

    // Whether the next code lies in the sub-block at hand, so that reading
    // it reads nothing from the file.
    bool at_hand(int width) const { return bit_count_ + 8 * (end_ - next_) >= width; }

    // The next code, left to be read again; only once top_up has said yes.
    int code_at_hand(int width) const {
        return static_cast<int>(bits_ & ((std::uint64_t{1} << width) - 1));
    }
    void take(std::int64_t width) {
        bits_ >>= width;
        bit_count_ -= width;
    }

    // Brings the bits of the next code to hand; false when the sub-blocks
    // end before it.
    bool top_up(int width) {
        if (end_ - next_ >= 8) {
            // Topped up on every code, without a branch to guess.
            bits_ |= little_endian_64(next_) << bit_count_;
            next_ += (63 - bit_count_) >> 3;
            bit_count_ |= 56;
            return true;
        }
        return bit_count_ >= width || fill(width);
    }

    // The reader as a bit position in the sub-block at hand, for a loop
    // that reads its codes straight from the block: the first bit not yet
    // taken, counted from the block's first byte.
    std::int64_t bit_position() const { return 8 * (next_ - block_->data()) - bit_count_; }
    // The first bit position from which a code of the largest width may
    // reach beyond the sub-block.
    std::int64_t code_bit_limit() const {
        return 8 * (end_ - block_->data()) - largest_code_width + 1;
    }
    const std::uint8_t* block_bytes() const { return block_->data(); }
    // Whether the next code lies whole in the sub-block at hand, whatever its
    // width.
    bool code_in_block() const { return bit_position() < code_bit_limit(); }
    // Goes on from a bit position of the block at hand.
    void go_to(std::int64_t position) {
        next_ = block_->data() + position / 8;
        bit_count_ = 0;
        bits_ = 0;
        if (position % 8 != 0) {
            bits_ = *next_++ >> position % 8;
            bit_count_ = 8 - position % 8;
        }
    }

private:
    // Near the end of a sub-block: byte by byte, then on into the next.
    // Bits above bit_count_ are zero or already those of the bytes at next_,
    // so OR-ing a byte in again where it lies changes nothing.
    bool fill(int width) {
        for (;;) {
            while (bit_count_ < 56 && next_ != end_) {
                bits_ |= std::uint64_t{*next_++} << bit_count_;
                bit_count_ += 8;
            }
            if (bit_count_ >= width) return true;
            const int length = read_data_block(*block_);
            if (length == 0) return false;
            next_ = block_->data();
            end_ = next_ + length;
        }
    }

    std::uint64_t bits_ = 0;
    std::int64_t bit_count_ = 0;
    // Empty at the start, so that the first code reads the first sub-block.
    const std::uint8_t* next_;
    const std::uint8_t* end_;
    DataBlock* block_;
};

}  // namespace updrift::decoding
