// The picture decoder against its rules followed one pixel at a time: a
// plain decoder kept here (one data byte at a time, one pixel at a time, the
// stack filled from the bottom) decodes random code streams placed anywhere
// around the screen, and the screens must match byte for byte. The game's
// decoder copies whole strings and runs of a row at once, so the cases aim
// at what that could get wrong: rows that end inside a string, the screen's
// edges, interlace passes, broken tables and data that ends too soon.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "picture/picture.h"
#include "picture_gif_builder.h"
#include "test_support.h"

namespace updrift {
namespace {

constexpr int background = 201;

// Stops like the game does when a data byte is wanted and the sub-blocks
// have ended.
struct DataEnded {};

// The rules, one pixel at a time.
class RuleDecoder {
public:
    RuleDecoder(std::vector<std::uint8_t> sub_blocks, const testing::GifFile& gif)
        : data_(std::move(sub_blocks)),
          left_(static_cast<std::int16_t>(gif.left)),
          top_(static_cast<std::int16_t>(gif.top)),
          width_(static_cast<std::int16_t>(gif.width)),
          x_end_(left_ + width_),
          y_end_(top_ + static_cast<std::int16_t>(gif.height)),
          interlaced_((gif.image_flags & 0x40) != 0),
          x_(left_),
          y_(top_),
          screen_(screen_bytes, background) {}

    // The screen after decoding; false when the data ended first.
    bool decode(int min_code_size) {
        if (min_code_size >= 12 || width_ == 0) return true;
        try {
            run(min_code_size);
        } catch (const DataEnded&) {
            return false;
        }
        return true;
    }

    const std::vector<std::uint8_t>& screen() const { return screen_; }

private:
    int next_data_byte() {
        if (block_position_ >= block_.size()) {
            const int length = file_byte();
            block_.clear();
            for (int i = 0; i < length; ++i)
                block_.push_back(static_cast<std::uint8_t>(file_byte()));
            block_position_ = 0;
            if (length == 0) throw DataEnded{};
        }
        return block_[block_position_++];
    }

    int file_byte() { return at_ < data_.size() ? data_[at_++] : 0; }

    int next_code(int width) {
        if (bits_left_ == 0) {
            current_byte_ = next_data_byte();
            bits_left_ = 8;
        }
        int accumulator = current_byte_ >> (8 - bits_left_);
        while (bits_left_ < width) {
            current_byte_ = next_data_byte();
            accumulator |= current_byte_ << bits_left_;
            bits_left_ += 8;
        }
        bits_left_ -= width;
        return accumulator & ((1 << width) - 1);
    }

    void put_pixel(int value) {
        if (x_ >= 0 && x_ < screen_width && y_ >= 0 && y_ < screen_height)
            screen_[static_cast<std::size_t>(y_ * screen_width + x_)] =
                static_cast<std::uint8_t>(value);
        ++x_;
        if (x_ == x_end_) next_row();
    }

    void next_row() {
        if (interlaced_) {
            y_ += step_;
            while (y_ >= y_end_ && pass_ < 4) {
                ++pass_;
                const std::int64_t first_rows[] = {4, 2, 1};
                const int steps[] = {8, 4, 2};
                if (pass_ < 4) {
                    y_ = top_ + first_rows[pass_ - 1];
                    step_ = steps[pass_ - 1];
                }
            }
        } else {
            ++y_;
        }
        x_ = left_;
        past_bottom_ = y_ > 199;
    }

    void run(int m) {
        const int clear = 1 << m, end = clear + 1, first_free = clear + 2;
        int next_free = first_free, width = m + 1, previous = 0, first_byte = 0;
        for (;;) {
            int code = next_code(width);
            if (code == end) return;
            if (code == clear) {
                next_free = first_free;
                width = m + 1;
                code = next_code(width);
                previous = code;
                first_byte = code;
                put_pixel(code);
            } else {
                if (code > next_free) return;
                int count = 0, walk = code;
                if (code == next_free) {
                    walk = previous;
                    stack_[count++] = first_byte;
                }
                while (walk >= first_free) {
                    if (count == 4096) return;  // a chain that runs in a circle
                    stack_[static_cast<std::size_t>(count++)] = suffix_[walk];
                    walk = prefix_[walk];
                }
                first_byte = walk;
                put_pixel(first_byte);
                for (int i = count - 1; i >= 0; --i) put_pixel(stack_[static_cast<std::size_t>(i)]);
                if (next_free < 4096) {
                    prefix_[next_free] = previous;
                    suffix_[next_free] = first_byte;
                    ++next_free;
                    if (next_free > (1 << width) - 1 && width < 12) ++width;
                }
                previous = code;
            }
            if (code == end || past_bottom_) return;
        }
    }

    const std::vector<std::uint8_t> data_;
    std::size_t at_ = 0;
    std::vector<std::uint8_t> block_;
    std::size_t block_position_ = 0;
    int current_byte_ = 0;
    int bits_left_ = 0;
    std::array<int, 4096> prefix_{};
    std::array<int, 4096> suffix_{};
    std::array<int, 4096> stack_{};
    const std::int64_t left_, top_, width_, x_end_, y_end_;
    const bool interlaced_;
    std::int64_t x_, y_;
    int pass_ = 0, step_ = 8;
    bool past_bottom_ = false;
    std::vector<std::uint8_t> screen_;
};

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

        RuleDecoder rules(sub_blocks_of(file, gif), gif);
        const bool rules_finished = rules.decode(min_code_size);
        const ProgramExit end = testing::run_headless([] { load_image("pic"); });
        ASSERT_EQ(end.status == -1, rules_finished) << end.reason;
        // The stopping report writes its lines over the top rows.
        const std::size_t compared_from = rules_finished ? 0 : 4 * 8 * screen_width;
        for (std::size_t i = compared_from; i < screen_bytes; ++i)
            ASSERT_EQ(int(display.pixels[i]), int(rules.screen()[i]))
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
