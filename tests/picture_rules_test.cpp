// The picture decoder against its rules followed one pixel at a time: the
// plain decoder beside it (decode_image_by_rules: one data byte at a time,
// one pixel at a time, the stack filled from the bottom) decodes random code
// streams placed anywhere around the screen, and the screens must match byte
// for byte. The game's decoder copies whole strings and runs of a row at
// once, so the cases aim at what that could get wrong: rows that end inside
// a string, the screen's edges, interlace passes, broken tables and data
// that ends too soon.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "picture/decoder.h"
#include "picture/picture.h"
#include "picture_gif_builder.h"
#include "test_support.h"

namespace updrift {
namespace {

constexpr int background = 201;

// The image as the descriptor reads it from the file.
ImageDescriptor descriptor_of(const testing::GifFile& gif) {
    return {static_cast<std::int16_t>(gif.left), static_cast<std::int16_t>(gif.top),
            static_cast<std::int16_t>(gif.width), static_cast<std::int16_t>(gif.height),
            (gif.image_flags & 0x40) != 0};
}

// The data sub-blocks as gif_bytes writes them, read back out of the file.
std::vector<std::uint8_t> sub_blocks_of(const std::string& file, const testing::GifFile& gif) {
    const std::size_t data_at = file.size() - (gif.trailer ? 1 : 0);
    std::size_t length = 0;
    for (std::size_t at = 0; at < gif.data.size(); at += static_cast<std::size_t>(gif.block_bytes))
        length += 1 + std::min(gif.data.size() - at, static_cast<std::size_t>(gif.block_bytes));
    length += gif.block_terminator ? 1 : 0;
    return {file.begin() + static_cast<std::ptrdiff_t>(data_at - length),
            file.begin() + static_cast<std::ptrdiff_t>(data_at)};
}

enum class Stream {
    runs,           // long strings: rows end inside them, and they cross the screen's edges
    mixed,          // single bytes and table codes, with clear codes now and then
    broken_tables,  // table codes right after clear codes, and codes into old tables
    cut_short,      // no end code: the data ends, or the rows run past the bottom
};

std::ostream& operator<<(std::ostream& out, Stream stream) {
    switch (stream) {
    case Stream::runs: return out << "runs";
    case Stream::mixed: return out << "mixed";
    case Stream::broken_tables: return out << "broken_tables";
    case Stream::cut_short: return out << "cut_short";
    }
    return out;
}

// A code stream of the given kind, with widths as a decoder follows them.
std::vector<std::uint8_t> random_stream(Stream kind, int min_code_size, std::mt19937& random) {
    testing::CodeWriter writer = testing::code_writer(min_code_size);
    const int clear = testing::clear_code_of(min_code_size);
    const int first_free = clear + 2;
    auto below = [&](int limit) {
        return std::uniform_int_distribution<int>(0, limit - 1)(random);
    };
    // Up to twice what fills the table.
    const int codes = 50 + below(8000);
    testing::write_code(writer, clear);
    bool after_clear = true;
    for (int i = 0; i < codes; ++i) {
        const int roll = below(100);
        int code = 0;
        if (after_clear && kind == Stream::broken_tables && roll < 40) {
            code = first_free + below((2 << min_code_size) - first_free);  // into an old table
        } else if (after_clear) {
            code = below(clear);
        } else if (roll < 2) {
            code = clear;
        } else if (kind == Stream::runs ? roll < 10 : roll < 55) {
            code = below(clear);
        } else {
            // A table code, often the newest ones, which make long strings.
            const int span = writer.next_free - first_free + 1;
            code = kind == Stream::runs ? writer.next_free - below(std::min(span, 3))
                                        : first_free + below(span);
        }
        testing::write_code(writer, code);
        after_clear = code == clear;
    }
    if (kind != Stream::cut_short) testing::write_code(writer, clear + 1);
    return testing::packed_bytes(writer.packer);
}

struct Placement {
    int left, top, width, height;
};

Placement random_placement(std::mt19937& random) {
    auto pick = [&](std::initializer_list<int> values) {
        return *(values.begin() +
                 std::uniform_int_distribution<std::size_t>(0, values.size() - 1)(random));
    };
    // Short stretches before the right edge, where a string often meets it,
    // and rows that start below the bottom.
    return {pick({0, 0, 3, 150, 290, 300, 305, 310, 318, 319, 320, -1, -9, -400}),
            pick({0, 0, 5, 100, 190, 199, 200, 201, 250, -1, -8, -300}),
            pick({1, 2, 7, 16, 100, 316, 319, 320, 321, 400, 700, -1, -320}),
            pick({1, 2, 3, 4, 5, 9, 40, 200, 240, 0, -1, -50})};
}

class PictureRules : public ::testing::TestWithParam<Stream> {};

TEST_P(PictureRules, MatchesThePixelByPixelRules) {
    std::mt19937 random(static_cast<unsigned>(GetParam()) * 7919u + 17u);
    const testing::ScratchDir dir;
    for (int picture = 0; picture < 150; ++picture) {
        const int min_code_size = std::uniform_int_distribution<int>(2, 8)(random);
        Placement place = random_placement(random);
        if (GetParam() == Stream::cut_short && picture % 2 == 0) {
            // Narrow rows just above the bottom: decoding mostly ends there,
            // after a code that ends a row or one that runs on below it.
            place = {place.left & 255, 197 + picture % 3, 1 + picture % 7, 3};
        } else if (picture % 4 == 1) {
            // Whole screen rows, which follow on from each other in the
            // screen's memory: strings run on across their ends.
            place.left = 0;
            place.width = screen_width;
        }
        testing::GifFile gif;
        gif.background = background;
        gif.left = place.left & 0xFFFF;
        gif.top = place.top & 0xFFFF;
        gif.width = place.width & 0xFFFF;
        gif.height = place.height & 0xFFFF;
        gif.image_flags = random() % 2 == 0 ? 0x40 : 0;
        gif.min_code_size = min_code_size;
        gif.block_bytes = std::uniform_int_distribution<int>(1, 255)(random);
        gif.data = random_stream(GetParam(), min_code_size, random);
        SCOPED_TRACE(::testing::Message()
                     << "picture " << picture << ": " << place.width << " x " << place.height
                     << " at (" << place.left << ", " << place.top << ")"
                     << (gif.image_flags != 0 ? ", interlaced" : "") << ", code size "
                     << min_code_size << ", blocks of " << gif.block_bytes);
        const std::string file = testing::gif_bytes(gif);
        testing::write_file("pic.efx", file);

        std::array<std::uint8_t, screen_bytes> rules_screen;
        rules_screen.fill(background);
        const bool rules_finished =
            decode_image_by_rules(sub_blocks_of(file, gif), descriptor_of(gif), min_code_size,
                                  rules_screen) == DecodeEnd::finished;
        const ProgramExit end = testing::run_headless([] { load_image("pic"); });
        ASSERT_EQ(end.status == -1, rules_finished) << end.reason;
        // The stopping report writes its lines over the top rows.
        const std::size_t compared_from = rules_finished ? 0 : 4 * 8 * screen_width;
        for (std::size_t i = compared_from; i < screen_bytes; ++i)
            ASSERT_EQ(int(display.pixels[i]), int(rules_screen[i]))
                << "at (" << i % screen_width << ", " << i / screen_width << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Decoder, PictureRules,
                         ::testing::Values(Stream::runs, Stream::mixed, Stream::broken_tables,
                                           Stream::cut_short),
                         [](const ::testing::TestParamInfo<Stream>& info) {
                             std::ostringstream name;
                             name << info.param;
                             return name.str();
                         });

}  // namespace
}  // namespace updrift
