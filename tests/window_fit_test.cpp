/*
 * Checks how window_within fits a wanted window into the usable part of the desktop. Each named
 * case gives the wanted rectangle, the border widths, the usable area and the rectangle expected
 * back, with one minimum size shared by all. A window that fits stays as it is; one that doesn't
 * is shrunk to 4 by 3 if need be and centred.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "backends/window/cores/window_fit.h"

namespace updrift {
namespace {

constexpr PixelSize minimum_window{320, 240};
constexpr PixelRect screen_1280_by_1024{0, 0, 1280, 1024};
// Empty braces set all four widths to zero.
constexpr WindowBorders no_borders{};
// A title bar and thin borders, as a window manager draws them.
constexpr WindowBorders framed{22, 1, 4, 1};

// `window` and `fitted` are the area inside the borders, so the borders need room of their own
// within `usable`.
struct FitCase {
    const char* name;
    PixelRect window;
    WindowBorders borders;
    PixelRect usable;
    PixelRect fitted;
};

std::ostream& operator<<(std::ostream& out, const FitCase& c) { return out << c.name; }

}  // namespace

// Stands outside the unnamed namespace so that GoogleTest finds it: the lookup goes by PixelRect's
// own namespace, updrift.
std::ostream& operator<<(std::ostream& out, const PixelRect& r) {
    return out << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
}

namespace {

class WindowWithin : public ::testing::TestWithParam<FitCase> {};

// For 2000 x 1500 with the frame on 1280 x 1024, the side borders leave 1278 columns, and 4 by 3
// gives 958 rows. The top 22 and bottom 4 leave 998 rows, so y is 22 + (998 - 958) / 2 = 42. The
// minimum wins even over a smaller desktop, and an empty usable area leaves the window as asked.
TEST_P(WindowWithin, FitsTheUsableDesktop) {
    EXPECT_EQ(
        window_within(GetParam().window, GetParam().borders, GetParam().usable, minimum_window),
        GetParam().fitted);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Windows, WindowWithin, ::testing::Values(
    FitCase{"default_size_fits_as_it_is",
            {160, 152, 960, 720}, framed, screen_1280_by_1024, {160, 152, 960, 720}},
    FitCase{"exactly_the_screen_without_borders",
            {0, 0, 1280, 1024}, no_borders, screen_1280_by_1024, {0, 0, 1280, 1024}},
    FitCase{"larger_than_the_screen_keeps_4_by_3",
            {-360, -238, 2000, 1500}, framed, screen_1280_by_1024, {1, 42, 1278, 958}},
    FitCase{"larger_without_borders",
            {-360, -238, 2000, 1500}, no_borders, screen_1280_by_1024, {0, 32, 1280, 960}},
    FitCase{"largest_size_becomes_4_by_3",
            {-7552, -7680, 16384, 16384}, framed, screen_1280_by_1024, {1, 42, 1278, 958}},
    FitCase{"wide_and_low_no_taller_than_asked",
            {-860, 212, 3000, 600}, no_borders, screen_1280_by_1024, {240, 212, 800, 600}},
    FitCase{"thin_strip_becomes_the_minimum",
            {-860, 412, 3000, 200}, no_borders, screen_1280_by_1024, {480, 392, 320, 240}},
    FitCase{"title_bar_would_be_off_the_top",
            {0, 10, 1200, 900}, framed, screen_1280_by_1024, {40, 71, 1200, 900}},
    // A panel takes the top of the screen.
    FitCase{"usable_area_below_a_panel",
            {-360, -238, 2000, 1500}, framed, {0, 30, 1280, 994}, {1, 57, 1278, 958}},
    FitCase{"second_monitor_to_the_right",
            {1000, 0, 2000, 1500}, no_borders, {1280, 0, 1024, 768}, {1280, 0, 1024, 768}},
    FitCase{"desktop_smaller_than_the_minimum",
            {0, 0, 960, 720}, framed, {0, 0, 300, 200}, {1, 22, 320, 240}},
    FitCase{"nothing_known_of_the_desktop",
            {-360, -238, 2000, 1500}, framed, {0, 0, 0, 0}, {-360, -238, 2000, 1500}}));
// clang-format on

}  // namespace
}  // namespace updrift
