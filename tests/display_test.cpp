#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "test_support.h"

namespace updrift {
namespace {

using testing::events;
using testing::run_headless;

std::uint8_t pixel(int x, int y) {
    return display.pixels[static_cast<std::size_t>(y * screen_width + x)];
}

TEST(Display, ReadPixelGivesMinusOneOffTheScreen) {
    headless::start({});
    enter_graphics_mode();
    fill_box(0, 0, 319, 199, 7);
    EXPECT_EQ(read_pixel(320, 0), -1);
    EXPECT_EQ(read_pixel(0, 200), -1);
    EXPECT_EQ(read_pixel(-1, 5), -1);
    EXPECT_EQ(read_pixel(319, 199), 7);
}

// Coordinates are rounded to the nearest whole number, ties to the even one,
// as the PC's coprocessor did, and held inside 16 bits.
TEST(Display, CoordinatesRoundToTheNearestWholeNumberTiesToEven) {
    headless::start({});
    enter_graphics_mode();
    for (int x = 0; x < screen_width; ++x)
        display.pixels[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(x % 200 + 1);
    struct Rounding {
        float x;
        int column;  // -1: off the screen
    };
    const Rounding cases[] = {{0.5f, 0},       {1.5f, 2},    {2.5f, 2},          {2.4999998f, 2},
                              {2.5000002f, 3}, {-0.5f, 0},   {-0.50000006f, -1}, {-1.5f, -1},
                              {318.5f, 318},   {319.5f, -1}, {3e9f, -1},         {-3e9f, -1}};
    for (const Rounding& c : cases) {
        const int expected = c.column < 0 ? -1 : c.column % 200 + 1;
        EXPECT_EQ(read_pixel(c.x, 0), expected) << "x = " << c.x;
    }
}

TEST(Display, LinesAreClippedAndLinesOffTheScreenDrawNothing) {
    headless::start({});
    enter_graphics_mode();
    draw_line(0, 199, 320, 199, 255);
    for (int x = 0; x < screen_width; ++x) ASSERT_EQ(pixel(x, 199), 255);
    const auto before = display.pixels;
    draw_line(0, 200, 320, 200, 255);
    draw_line(0, -1e6f, 320, -1e6f, 255);
    EXPECT_EQ(display.pixels, before);
    draw_line(5, 10, 5, 12, 3);  // both ends included
    EXPECT_EQ(pixel(5, 10), 3);
    EXPECT_EQ(pixel(5, 12), 3);
    EXPECT_EQ(pixel(5, 13), 0);
}

// Corners in either order; the part on the screen is filled, both edges
// included, and a box wholly beyond one edge fills nothing.
TEST(Display, BoxesAreClippedAndBoxesOffTheScreenFillNothing) {
    headless::start({});
    enter_graphics_mode();
    fill_box(325, 198, 317, 1e6f, 6);
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x)
            ASSERT_EQ(pixel(x, y), x >= 317 && y >= 198 ? 6 : 0) << x << ", " << y;
    const auto before = display.pixels;
    fill_box(-5, 0, -1, 199, 8);
    fill_box(0, 200, 319, 300, 8);
    fill_box(320, -3e9f, 1e6f, 3e9f, 8);
    EXPECT_EQ(display.pixels, before);
}

TEST(Display, SpritesAreOpaqueAndRefusedPastAnEdge) {
    headless::start({});
    enter_graphics_mode();
    fill_box(0, 0, 9, 9, 4);
    display.pixels[0] = 0;
    const SpriteBuffer sprite = capture(0, 0, 9, 9);
    fill_box(300, 0, 319, 20, 9);
    draw_sprite(310, 0, sprite);
    EXPECT_EQ(pixel(310, 0), 0);  // colour 0 is copied too
    EXPECT_EQ(pixel(319, 9), 4);
    EXPECT_EQ(pixel(309, 0), 9);

    const ProgramExit end = run_headless([&] {
        enter_graphics_mode();
        draw_sprite(311, 0, sprite);
    });
    EXPECT_EQ(events("stop"), std::vector<std::string>{"stop\tIllegal function call"});
    EXPECT_STREQ(end.reason, "idle");  // the report waits for a key that never comes
}

TEST(Display, GraphicsModeSwitchOnlyResetsFromAnotherMode) {
    headless::start({});
    display.pixels[100] = 9;
    display.palette[20] = {1, 2, 3};
    enter_graphics_mode();  // from the starting mode: cleared, default palette
    EXPECT_EQ(display.pixels[100], 0);
    EXPECT_EQ(display.palette, default_palette);
    display.pixels[100] = 9;
    display.palette[20] = {1, 2, 3};
    locate(5, 6);
    enter_graphics_mode();  // already in it: nothing at all happens
    EXPECT_EQ(display.pixels[100], 9);
    EXPECT_EQ(display.palette[20], (Rgb6{1, 2, 3}));
    EXPECT_EQ(display.cursor_row, 5);
    reset_palette();
    EXPECT_EQ(display.palette, default_palette);
    EXPECT_EQ(display.pixels[100], 9);
}

TEST(Display, ColourPortsWriteFromTheIndexAndMoveOnAfterBlue) {
    headless::start({});
    port_out(0x3C7, 0);
    port_out(0x3C8, 254);
    for (std::uint8_t v : {1, 2, 3, 4, 5, 6, 7}) port_out(0x3C9, v);
    EXPECT_EQ(display.palette[254], (Rgb6{1, 2, 3}));
    EXPECT_EQ(display.palette[255], (Rgb6{4, 5, 6}));
    EXPECT_EQ(display.palette[0], (Rgb6{7, 0, 0}));  // the index wraps after 255
}

// Values sent together go where the same values sent one by one go, from
// an entry begun by a single value, across the wrap after 255, and values
// of 64 or more keep their low 6 bits.
TEST(Display, ColourValuesSentTogetherGoWhereSingleOnesGo) {
    const std::vector<std::uint8_t> values = {10, 20, 30, 40, 50, 60, 70, 200, 9};
    auto send = [&](bool together) {
        headless::start({});
        port_out(0x3C8, 254);
        port_out(0x3C9, 5);
        if (together) port_out_bytes(0x3C9, values.data(), values.size());
        else
            for (const std::uint8_t value : values) port_out(0x3C9, value);
        port_out_bytes(0x3C8, &values.back(), 1);  // another port: a new write index
        port_out(0x3C9, 33);
        return std::make_pair(display.palette,
                              std::make_pair(display.dac_index, display.dac_component));
    };
    const auto one_by_one = send(false);
    EXPECT_EQ(send(true), one_by_one);
    EXPECT_EQ(one_by_one.first[0], (Rgb6{60, 70 & 63, 200 & 63}));
    EXPECT_EQ(one_by_one.first[9][0], 33);
}

TEST(Display, DefaultPaletteIsTheVgaOne) {
    EXPECT_EQ(default_palette[1], (Rgb6{0, 0, 42}));
    EXPECT_EQ(default_palette[15], (Rgb6{63, 63, 63}));
    EXPECT_EQ(default_palette[31], (Rgb6{63, 63, 63}));
    EXPECT_EQ(default_palette[255], (Rgb6{0, 0, 0}));
}

// Every back end and tool shows a palette entry's three levels through one
// table: red, green and blue in that order, each round(v * 255 / 63).
struct LevelCase {
    std::uint8_t six_bit;
    std::uint8_t eight_bit;
};
std::ostream& operator<<(std::ostream& out, const LevelCase& level) {
    return out << int(level.six_bit) << " to " << int(level.eight_bit);
}
class EightBitColours : public ::testing::TestWithParam<LevelCase> {};

TEST_P(EightBitColours, EachEntryKeepsItsPlaceAndItsOrder) {
    const LevelCase level = GetParam();
    for (std::size_t component = 0; component < 3; ++component) {
        Palette palette{};
        palette[200][component] = level.six_bit;
        const auto colours = eight_bit_colours(palette);
        std::array<std::uint8_t, 3> expected{};
        expected[component] = level.eight_bit;
        EXPECT_EQ(colours[200], expected) << "component " << component;
        EXPECT_EQ(colours[199], (std::array<std::uint8_t, 3>{}));
        EXPECT_EQ(colours[201], (std::array<std::uint8_t, 3>{}));
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, EightBitColours,
                         ::testing::Values(LevelCase{0, 0}, LevelCase{1, 4}, LevelCase{21, 85},
                                           LevelCase{31, 125}, LevelCase{32, 130},
                                           LevelCase{42, 170}, LevelCase{62, 251},
                                           LevelCase{63, 255}));

}  // namespace
}  // namespace updrift
