/*
 * Enlarges a palette-indexed screen to a given size in ARGB, in two passes. The palette first
 * becomes a table of 256 colours; every screen row is then stretched to the shown width in a
 * buffer, and the output rows are copied or blended from that buffer. Both directions follow
 * precomputed taps, which are kept between calls and rebuilt when the size changes.
 */
#include "platform/screen_scaler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace updrift {

namespace {

// Red and blue in one multiplication, green in another.
std::uint32_t blend(std::uint32_t a, std::uint32_t b, int weight) {
    if (weight == 0 || a == b) return a;
    const auto to = static_cast<std::uint32_t>(weight);
    const std::uint32_t from = 256 - to;
    // The weights add up to 256, so a channel reaches at most 255 * 256 and fits in 16 bits: blue
    // cannot carry into red. The masks below drop the fraction bits left after the shift.
    const std::uint32_t red_blue = ((a & 0xFF00FFu) * from + (b & 0xFF00FFu) * to) >> 8;
    const std::uint32_t green = ((a & 0x00FF00u) * from + (b & 0x00FF00u) * to) >> 8;
    return 0xFF000000u | (red_blue & 0xFF00FFu) | (green & 0x00FF00u);
}

}  // namespace

std::array<std::uint32_t, 256> argb_colours(const Palette& palette) {
    std::array<std::uint32_t, 256> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const Rgb6& rgb = palette[i];
        colours[i] = 0xFF000000u | std::uint32_t{eight_bit(rgb[0])} << 16 |
                     std::uint32_t{eight_bit(rgb[1])} << 8 | eight_bit(rgb[2]);
    }
    return colours;
}

// Pixel centres of the shown row, in the enlarged picture's pixels, as a
// linear scale from the whole multiple down to the shown size places them.
std::vector<ScreenScaler::Tap> ScreenScaler::taps(int source_size, int shown_size) {
    std::vector<Tap> result(static_cast<std::size_t>(std::max(0, shown_size)));
    if (shown_size <= 0) return result;
    // Rounded up, so the enlarged picture is never smaller than the shown one and step is at least
    // 1. From 320 to 480, block is 2, enlarged 640 and step 4/3; output pixel 1 has its centre at
    // 1.5, between source pixels 0 and 1, and gets weight 128.
    const int block = std::max(1, (shown_size + source_size - 1) / source_size);
    const int enlarged = source_size * block;
    const double step = static_cast<double>(enlarged) / shown_size;
    for (int i = 0; i < shown_size; ++i) {
        const double centre = std::clamp((i + 0.5) * step - 0.5, 0.0, enlarged - 1.0);
        const int near = static_cast<int>(std::floor(centre));
        const int far = std::min(near + 1, enlarged - 1);
        Tap& tap = result[static_cast<std::size_t>(i)];
        tap.first = near / block;
        tap.second = far / block;
        // Two neighbours inside one block have the same colour, so weight 0 lets scale() skip the
        // blend.
        tap.weight =
            tap.first == tap.second ? 0 : static_cast<int>(std::lround((centre - near) * 256));
    }
    return result;
}

void ScreenScaler::make_taps(PixelSize size) {
    if (size == size_) return;
    size_ = size;
    column_taps_ = taps(screen_width, size.width);
    row_taps_ = taps(screen_height, size.height);
    wide_rows_.assign(
        static_cast<std::size_t>(screen_height) * static_cast<std::size_t>(size.width), 0);
}

void ScreenScaler::scale(std::span<const std::uint8_t> pixels, const Palette& palette,
                         PixelSize size, std::uint32_t* out, int pitch_pixels) {
    if (size.width <= 0 || size.height <= 0) return;
    make_taps(size);
    // Made afresh on every call, since the palette can change while the size, and so the taps,
    // stay the same.
    const std::array<std::uint32_t, 256> colours = argb_colours(palette);
    const auto width = static_cast<std::size_t>(size.width);
    for (std::size_t y = 0; y < static_cast<std::size_t>(screen_height); ++y) {
        const std::uint8_t* source = pixels.data() + y * screen_width;
        std::uint32_t* wide = wide_rows_.data() + y * width;
        for (std::size_t x = 0; x < width; ++x) {
            const Tap& tap = column_taps_[x];
            wide[x] = blend(colours[source[tap.first]], colours[source[tap.second]], tap.weight);
        }
    }
    for (std::size_t y = 0; y < static_cast<std::size_t>(size.height); ++y) {
        const Tap& tap = row_taps_[y];
        // The pitch counts pixels, not bytes; anything beyond width in a row is left untouched.
        std::uint32_t* row = out + y * static_cast<std::size_t>(pitch_pixels);
        const std::uint32_t* first =
            wide_rows_.data() + static_cast<std::size_t>(tap.first) * width;
        if (tap.weight == 0) {
            std::memcpy(row, first, width * sizeof(std::uint32_t));
            continue;
        }
        const std::uint32_t* second =
            wide_rows_.data() + static_cast<std::size_t>(tap.second) * width;
        for (std::size_t x = 0; x < width; ++x) row[x] = blend(first[x], second[x], tap.weight);
    }
}

}  // namespace updrift
