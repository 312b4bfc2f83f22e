/*
 * Paints a line of text into a screen's pixels and keeps no state between calls. paint_notice
 * fills the band first, in the palette entry that palette_extreme finds darkest, then draws each
 * character's 8 by 8 glyph over it in the lightest. The palette itself is only read.
 */
#include "host/notice.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/font.h"

namespace updrift {

namespace {

int brightness(const Rgb6& colour) { return colour[0] + colour[1] + colour[2]; }

// The first entry of the brightest (or darkest) colour, so that the choice
// never depends on how the game ordered its palette beyond that.
std::uint8_t palette_extreme(const Palette& palette, bool lightest) {
    std::size_t chosen = 0;
    for (std::size_t i = 1; i < palette.size(); ++i) {
        const int here = brightness(palette[i]), best = brightness(palette[chosen]);
        if (lightest ? here > best : here < best) chosen = i;
    }
    return static_cast<std::uint8_t>(chosen);
}

void fill_rows(Display& screen, int first_row, int rows, std::uint8_t colour) {
    const auto start = screen.pixels.begin() + first_row * screen_width;
    std::fill(start, start + rows * screen_width, colour);
}

void draw_glyph(Display& screen, int left, int top, char code, std::uint8_t colour) {
    const auto index = static_cast<unsigned char>(code);
    // A byte beyond the font's table leaves its cell blank, and the characters after it keep their
    // places.
    if (index >= font_glyphs.size()) return;
    const Glyph& glyph = font_glyphs[index];
    // The highest bit of a glyph row is its leftmost pixel; clear bits let the band show through.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            if (glyph[static_cast<std::size_t>(y)] & (0x80 >> x))
                screen.pixels[static_cast<std::size_t>((top + y) * screen_width + left + x)] =
                    colour;
}

}  // namespace

void paint_notice(Display& screen, std::string_view text) {
    text = text.substr(0, static_cast<std::size_t>(text_columns));
    const int band_top = screen_height - notice_band_rows;
    fill_rows(screen, band_top, notice_band_rows, palette_extreme(screen.palette, false));
    const std::uint8_t ink = palette_extreme(screen.palette, true);
    const int left = (screen_width - 8 * static_cast<int>(text.size())) / 2;
    // (12 - 8) / 2 leaves two pixel rows above the glyphs and two below.
    const int top = band_top + (notice_band_rows - 8) / 2;
    for (std::size_t i = 0; i < text.size(); ++i)
        draw_glyph(screen, left + 8 * static_cast<int>(i), top, text[i], ink);
}

}  // namespace updrift
