// A structure-aware mutator for the picture loader's target: besides
// libFuzzer's own byte mutations, it writes whole pictures with the block
// structure right and image data from a real LZW encoder, with the odd field
// set to a value at the edge of what the loader handles. Random bytes almost
// never make an LZW stream that fills the code table or grows the code width
// to 12 bits; these do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../tests/picture_gif_builder.h"

namespace updrift::fuzzing {

using Random = std::minstd_rand;

// The mutators' own branches are no code under test: they are kept out of
// the coverage that guides the fuzzing, and out of its cost, and the
// sanitizers' checks are for the game, not for them. Everything they call is
// built into them (flatten), so that no step of theirs is counted as an edge,
// traced as a comparison or checked.
#define UPDRIFT_NOT_COVERED \
    __attribute__((no_sanitize("coverage", "address", "undefined"), flatten))

// A number from low to high, each about as likely: the generator's value
// scaled to the range, without the rejection loop of a distribution (the
// mutators draw one or two for every pixel they make up).
inline int pick(Random& random, int low, int high) {
    constexpr std::uint64_t values = Random::max() - Random::min() + 1;
    const std::uint64_t range = static_cast<std::uint64_t>(high - low) + 1;
    return low + static_cast<int>((random() - Random::min()) * range / values);
}

inline bool chance(Random& random, int one_in) { return pick(random, 1, one_in) == 1; }

// Pixels with runs and repeats, so that the encoder finds long strings. They
// are made in one buffer, kept from one mutation to the next: one of tens of
// kilobytes, new for each, would be mapped afresh each time by the checked
// builds' allocator.
UPDRIFT_NOT_COVERED inline const std::vector<int>& some_pixels(Random& random, int min_code_size) {
    const int colours = 1 << min_code_size;
    const int count = pick(random, 0, chance(random, 4) ? 20000 : 600);
    static std::vector<int> pixels;
    pixels.clear();
    const int palette = pick(random, 1, colours);
    while (static_cast<int>(pixels.size()) < count) {
        const int colour = pick(random, 0, palette - 1);
        for (int run = pick(random, 1, chance(random, 3) ? 40 : 3); run > 0; --run)
            pixels.push_back(colour);
    }
    return pixels;
}

// The encoder's string table: the code of each string known, as its prefix
// code and last pixel, hashed into twice as many slots as there are codes.
// Each clear starts a new generation, so that no slot needs wiping.
class StringTable {
public:
    UPDRIFT_NOT_COVERED void clear() { ++generation_; }
    // The slot of the string, holding its code or free for it.
    UPDRIFT_NOT_COVERED std::size_t slot(int prefix, int pixel) const {
        const std::uint32_t key = key_of(prefix, pixel);
        std::size_t at = (key * 2654435761u) >> (32 - slot_bits);
        while (generation_of_[at] == generation_ && key_[at] != key) at = (at + 1) & (slots - 1);
        return at;
    }
    UPDRIFT_NOT_COVERED bool holds(std::size_t at) const {
        return generation_of_[at] == generation_;
    }
    UPDRIFT_NOT_COVERED int code(std::size_t at) const { return code_[at]; }
    UPDRIFT_NOT_COVERED void put(std::size_t at, int prefix, int pixel, int code) {
        generation_of_[at] = generation_;
        key_[at] = key_of(prefix, pixel);
        code_[at] = static_cast<std::uint16_t>(code);
    }

private:
    static constexpr int slot_bits = 13;
    static constexpr std::size_t slots = std::size_t{1} << slot_bits;
    static std::uint32_t key_of(int prefix, int pixel) {
        return static_cast<std::uint32_t>(prefix) << 12 | static_cast<std::uint32_t>(pixel);
    }
    std::vector<std::uint32_t> generation_of_ = std::vector<std::uint32_t>(slots, 0);
    std::vector<std::uint32_t> key_ = std::vector<std::uint32_t>(slots, 0);
    std::vector<std::uint16_t> code_ = std::vector<std::uint16_t>(slots, 0);
    std::uint32_t generation_ = 1;
};

// A GIF LZW encoder; now and then the table is left full without a clear
// code, a clear code comes early, or a code is damaged.
UPDRIFT_NOT_COVERED inline std::vector<std::uint8_t> lzw_stream(Random& random, int min_code_size,
                                                                const std::vector<int>& pixels) {
    using testing::clear_code_of;
    using testing::end_code_of;
    testing::CodeWriter writer = testing::code_writer(min_code_size);
    // Room for the codes of every pixel at the widest, but for clear codes.
    writer.packer.bytes.reserve(pixels.size() * 3 / 2 + 8);
    const int first_free = clear_code_of(min_code_size) + 2;
    const bool clear_when_full = !chance(random, 4);
    const int early_clear_every = chance(random, 5) ? pick(random, 2, 300) : 0;
    static StringTable table;
    int next_code = first_free;
    auto emit = [&](int code) {
        if (chance(random, 2000)) code = pick(random, 0, 4095) & ((1 << writer.width) - 1);
        testing::write_code(writer, code);
    };
    auto clear = [&] {
        testing::write_code(writer, clear_code_of(min_code_size));
        table.clear();
        next_code = first_free;
    };
    clear();
    if (pixels.empty()) {
        testing::write_code(writer, end_code_of(min_code_size));
        return testing::packed_bytes(writer.packer);
    }
    int prefix = pixels[0];
    for (std::size_t i = 1; i < pixels.size(); ++i) {
        const std::size_t slot = table.slot(prefix, pixels[i]);
        if (table.holds(slot)) {
            prefix = table.code(slot);
            continue;
        }
        emit(prefix);
        if (next_code < 4096) table.put(slot, prefix, pixels[i], next_code++);
        else if (clear_when_full) clear();
        if (early_clear_every && i % static_cast<std::size_t>(early_clear_every) == 0) clear();
        prefix = pixels[i];
    }
    emit(prefix);
    if (!chance(random, 8)) testing::write_code(writer, end_code_of(min_code_size));
    return testing::packed_bytes(writer.packer);
}

// A position or size: usually on or near the screen, sometimes at the edges
// of the 16-bit range.
UPDRIFT_NOT_COVERED inline int some_extent(Random& random, int screen) {
    switch (pick(random, 0, 5)) {
    case 0: return pick(random, 0, 4);
    case 1: return screen + pick(random, -2, 2);
    case 2: return pick(random, 0, 0xFFFF);
    case 3: return 0x10000 - pick(random, 1, 3);  // -1 to -3
    default: return pick(random, 0, screen);
    }
}

UPDRIFT_NOT_COVERED inline std::string some_extension(Random& random) {
    static const int labels[] = {0xF9, 0xFE, 0xFF, 0x01, 0x00, 0x2C, 0x3B};
    const int label = chance(random, 4) ? pick(random, 0, 255) : labels[pick(random, 0, 6)];
    std::vector<std::string> sub_blocks;
    for (int n = pick(random, 0, 3); n > 0; --n)
        sub_blocks.push_back(std::string(static_cast<std::size_t>(pick(random, 1, 255)),
                                         static_cast<char>(pick(random, 0, 255))));
    return testing::extension_block(label, sub_blocks);
}

UPDRIFT_NOT_COVERED inline std::string some_picture(Random& random) {
    testing::GifFile gif;
    if (chance(random, 2)) gif.signature = "GIF87a";
    const int table_bits = pick(random, 0, 7);
    gif.screen_flags = (chance(random, 6) ? 0 : 0x80) | table_bits | (pick(random, 0, 15) << 3);
    if (gif.screen_flags & 0x80) {
        const int entries = (2 << table_bits) - (chance(random, 8) ? pick(random, 1, 2) : 0);
        for (int i = 0; i < 3 * entries; ++i)
            gif.colour_table.push_back(static_cast<std::uint8_t>(pick(random, 0, 255)));
    }
    gif.background = pick(random, 0, 255);
    gif.aspect = chance(random, 10) ? pick(random, 1, 255) : 0;
    for (int n = pick(random, 0, 2); n > 0; --n)
        gif.blocks_before_image.push_back(some_extension(random));
    gif.image_separator = !chance(random, 30);
    gif.left = chance(random, 2) ? 0 : some_extent(random, 320);
    gif.top = chance(random, 2) ? 0 : some_extent(random, 200);
    gif.width = some_extent(random, 320);
    gif.height = some_extent(random, 200);
    gif.image_flags = (chance(random, 3) ? 0x40 : 0) | (chance(random, 20) ? 0x80 : 0);
    const int min_code_size = chance(random, 10) ? pick(random, 0, 13) : pick(random, 2, 8);
    gif.min_code_size = min_code_size;
    const int data_bits = std::min(std::max(min_code_size, 1), 11);
    gif.data = lzw_stream(random, data_bits, some_pixels(random, data_bits));
    if (chance(random, 6) && !gif.data.empty())
        gif.data.resize(
            static_cast<std::size_t>(pick(random, 0, static_cast<int>(gif.data.size()))));
    gif.block_bytes = chance(random, 3) ? pick(random, 1, 255) : 255;
    gif.block_terminator = !chance(random, 6);
    gif.trailer = !chance(random, 4);
    return testing::gif_bytes(gif);
}

}  // namespace updrift::fuzzing
