#include "backends/window/cores/screen_scaler.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <vector>

namespace updrift {
namespace {

struct TapCase {
    int source;
    int shown;
};

std::ostream& operator<<(std::ostream& out, const TapCase& c) {
    return out << c.source << "_to_" << c.shown;
}

class ScalerTaps : public ::testing::TestWithParam<TapCase> {};

// Every source pixel is shown, in order; a shown pixel blends only two
// neighbours, and only where their blocks meet.
TEST_P(ScalerTaps, BlendOnlyWhereBlocksMeet) {
    const auto taps = ScreenScaler::taps(GetParam().source, GetParam().shown);
    ASSERT_EQ(taps.size(), static_cast<std::size_t>(GetParam().shown));
    std::set<int> seen;
    int blended = 0;
    for (std::size_t i = 0; i < taps.size(); ++i) {
        const ScreenScaler::Tap& tap = taps[i];
        EXPECT_TRUE(tap.second == tap.first || tap.second == tap.first + 1) << i;
        EXPECT_GE(tap.weight, 0) << i;
        EXPECT_LE(tap.weight, 256) << i;
        if (tap.second == tap.first) {
            EXPECT_EQ(tap.weight, 0) << i;
        }
        if (i > 0) {
            EXPECT_GE(tap.first, taps[i - 1].first) << i;
        }
        if (tap.weight > 0) ++blended;
        seen.insert(tap.first);
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(std::min(GetParam().source, GetParam().shown)));
    // At most one blended pixel per meeting of two blocks.
    EXPECT_LE(blended, GetParam().source - 1);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScalerTaps,
                         ::testing::Values(TapCase{320, 960}, TapCase{200, 720}, TapCase{200, 1200},
                                           TapCase{320, 1366}, TapCase{200, 240}, TapCase{320, 321},
                                           TapCase{200, 1440}));

TEST(ScalerTaps, AWholeMultipleIsACopyOfBlocks) {
    const auto taps = ScreenScaler::taps(200, 1200);
    for (std::size_t i = 0; i < taps.size(); ++i) {
        EXPECT_EQ(taps[i].first, static_cast<int>(i / 6)) << i;
        EXPECT_EQ(taps[i].weight, 0) << i;
    }
}

class ScreenScalerPicture : public ::testing::Test {
protected:
    // Colour 1 above row 100, colour 2 from it on, with one column of colour
    // 3 at x = 10.
    ScreenScalerPicture() : pixels(screen_bytes, 1) {
        for (int y = 100; y < screen_height; ++y)
            for (int x = 0; x < screen_width; ++x) pixels[y * screen_width + x] = 2;
        for (int y = 0; y < screen_height; ++y) pixels[y * screen_width + 10] = 3;
        palette = default_palette;
    }

    std::vector<std::uint32_t> scaled(PixelSize size) {
        std::vector<std::uint32_t> out(static_cast<std::size_t>(size.width * size.height));
        ScreenScaler scaler;
        scaler.scale(pixels, palette, size, out.data(), size.width);
        return out;
    }

    std::vector<std::uint8_t> pixels;
    Palette palette;
};

TEST_F(ScreenScalerPicture, AtAWholeMultipleEveryPixelIsItsBlocksColour) {
    const auto out = scaled({1600, 1200});
    const auto colours = argb_colours(palette);
    for (int y = 0; y < 1200; y += 7)
        for (int x = 0; x < 1600; x += 3)
            ASSERT_EQ(out[static_cast<std::size_t>(y * 1600 + x)],
                      colours[pixels[(y / 6) * screen_width + x / 5]])
                << x << "," << y;
}

TEST_F(ScreenScalerPicture, ElsewhereOnlyTheMeetingRowIsBlended) {
    const auto out = scaled({960, 720});
    const auto colours = argb_colours(palette);
    std::set<std::uint32_t> column_0;
    for (int y = 0; y < 720; ++y) column_0.insert(out[static_cast<std::size_t>(y * 960)]);
    EXPECT_LE(column_0.size(), 3u);  // colour 1, colour 2 and at most one blend of them
    EXPECT_TRUE(column_0.count(colours[1]) && column_0.count(colours[2]));
    // 320 to 960 is a whole multiple across: the column of colour 3 is 3 pixels wide.
    for (int x = 29; x <= 33; ++x) {
        const bool inside = x >= 30 && x < 33;
        EXPECT_EQ(out[static_cast<std::size_t>(50 * 960 + x)] == colours[3], inside) << x;
    }
}

// The window keeps the picture it was given and has only the changed rows
// made again: that must come to the same picture as making all of it.
TEST_F(ScreenScalerPicture, RowsMadeAgainComeToTheWholePicture) {
    const PixelSize size{960, 720};
    ScreenScaler scaler;
    std::vector<std::uint32_t> kept(static_cast<std::size_t>(size.width * size.height));
    scaler.scale(pixels, palette, size, kept.data(), size.width);
    for (const int changed_row : {0, 99, 100, 150, 199}) {
        for (int x = 0; x < screen_width; x += 2) pixels[changed_row * screen_width + x] = 7;
        const std::vector<RowSpan> runs = scaler.update(pixels, palette, size);
        ASSERT_EQ(runs.size(), 1u) << changed_row;
        EXPECT_LE(runs[0].end - runs[0].first, 6) << changed_row;  // only its own rows
        for (const RowSpan& rows : runs)
            scaler.make_rows(rows, kept.data() + rows.first * size.width, size.width);
        EXPECT_EQ(kept, scaled(size)) << "after row " << changed_row;
    }
    EXPECT_TRUE(scaler.update(pixels, palette, size).empty());  // nothing new
    palette[7] = {63, 0, 0};
    EXPECT_EQ(scaler.update(pixels, palette, size), (std::vector<RowSpan>{{0, 720}}));
}

}  // namespace
}  // namespace updrift
