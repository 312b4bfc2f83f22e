// The line a back end says over the game's picture: where it goes, in which
// colours, and what it leaves alone.
#include "host/notice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace updrift {
namespace {

constexpr int band_top = screen_height - notice_band_rows;

std::uint8_t pixel(const Display& screen, int x, int y) {
    return screen.pixels[static_cast<std::size_t>(y * screen_width + x)];
}

// A palette the game might set: neither black nor white at the usual places.
Display screen_of_colour(std::uint8_t colour) {
    Display screen;
    screen.palette.fill({30, 30, 30});
    screen.palette[77] = {1, 0, 2};      // the darkest
    screen.palette[200] = {63, 60, 63};  // the lightest
    screen.palette[201] = {63, 60, 63};  // as light, later: not taken
    screen.pixels.fill(colour);
    return screen;
}

TEST(Notice, WritesCentredLettersOnADarkBandAndLeavesTheGameAbove) {
    Display screen = screen_of_colour(5);
    paint_notice(screen, "II");
    for (int x = 0; x < screen_width; ++x) {
        EXPECT_EQ(pixel(screen, x, band_top - 1), 5) << "above the band, x " << x;
        EXPECT_EQ(pixel(screen, x, band_top), 77) << "the band's top row, x " << x;
        EXPECT_EQ(pixel(screen, x, screen_height - 1), 77) << "the band's bottom row, x " << x;
    }
    // Two letters of eight pixels in the middle of the row, and nothing of
    // them outside their cells.
    int lit_inside = 0;
    for (int y = band_top; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x) {
            const bool lit = pixel(screen, x, y) == 200;
            const bool in_cells = x >= 152 && x < 168 && y >= band_top + 2 && y < band_top + 10;
            if (!in_cells) {
                EXPECT_FALSE(lit) << "lit outside the letters at " << x << "," << y;
            }
            lit_inside += lit;
        }
    EXPECT_GT(lit_inside, 8);
}

TEST(Notice, CutsTextPastARowAndSkipsCodesWithoutGlyphs) {
    Display cut = screen_of_colour(5), whole = screen_of_colour(5);
    paint_notice(cut, std::string(text_columns, 'W') + "more");
    paint_notice(whole, std::string(text_columns, 'W'));
    EXPECT_EQ(cut.pixels, whole.pixels);

    Display odd = screen_of_colour(5);
    paint_notice(odd, "\xff\xfe");
    EXPECT_TRUE(std::all_of(odd.pixels.begin() + band_top * screen_width, odd.pixels.end(),
                            [](std::uint8_t p) { return p == 77; }));
}

}  // namespace
}  // namespace updrift
