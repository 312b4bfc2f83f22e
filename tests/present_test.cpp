#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "platform/frame_geometry.h"
#include "platform/present_pacing.h"

namespace updrift {
namespace {

struct GeometryCase {
    const char* name;
    PixelSize drawable;
    PixelRect letterbox;
    PixelSize prescaled;
};

std::ostream& operator<<(std::ostream& out, const GeometryCase& c) { return out << c.name; }

class FrameGeometryFor : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(FrameGeometryFor, LetterboxesAndPrescales) {
    const FrameGeometry geometry = frame_geometry(GetParam().drawable);
    EXPECT_EQ(geometry.letterbox, GetParam().letterbox);
    EXPECT_EQ(geometry.prescaled, GetParam().prescaled);
}

INSTANTIATE_TEST_SUITE_P(
    Drawables, FrameGeometryFor,
    ::testing::Values(
        GeometryCase{"default_window", {960, 720}, {0, 0, 960, 720}, {960, 800}},
        // A HiDPI display draws a 960 x 720 window into twice the pixels.
        GeometryCase{"hidpi_default_window", {1920, 1440}, {0, 0, 1920, 1440}, {1920, 1600}},
        GeometryCase{"whole_multiple_5_by_6", {1600, 1200}, {0, 0, 1600, 1200}, {0, 0}},
        GeometryCase{"wide_bars_left_and_right", {1280, 720}, {160, 0, 960, 720}, {960, 800}},
        GeometryCase{"tall_bars_above_and_below", {640, 1000}, {0, 260, 640, 480}, {640, 600}},
        GeometryCase{"odd_laptop_screen", {1366, 768}, {171, 0, 1024, 768}, {1280, 800}},
        GeometryCase{"smallest_window", {320, 240}, {0, 0, 320, 240}, {320, 400}},
        GeometryCase{"smaller_than_the_screen", {100, 50}, {17, 0, 66, 50}, {320, 200}},
        GeometryCase{"nothing_to_draw_into", {0, 0}, {0, 0, 0, 0}, {0, 0}}));

// Runs the window's loop for a while, the screen changing every change_ms;
// gives when it presented.
std::vector<double> presents(double change_ms, double until_ms, double late_ms = 0) {
    PresentPacing pacing;
    pacing.set_refresh_hz(60);
    std::vector<double> at;
    double next_change = 0;
    for (double now = 0; now < until_ms; now += 0.25) {
        if (now >= next_change) {
            pacing.redraw();
            next_change += change_ms;
        }
        if (pacing.due(now)) {
            at.push_back(now);
            pacing.presented(now + late_ms);
        }
    }
    return at;
}

TEST(PresentPacing, PresentsAtMostOncePerRefreshOnItsBeat) {
    const std::vector<double> at = presents(1, 1000);
    ASSERT_GE(at.size(), 59u);
    ASSERT_LE(at.size(), 61u);
    for (std::size_t i = 1; i < at.size(); ++i) {
        EXPECT_GE(at[i] - at[i - 1], 1000.0 / 60 - 0.25) << i;
        EXPECT_NEAR(at[i], at[0] + static_cast<double>(i) * 1000.0 / 60, 0.25) << i;
    }
}

TEST(PresentPacing, ASlowPresentStartsANewBeatInsteadOfCatchingUp) {
    const std::vector<double> at = presents(1, 500, 30);  // each present takes 30 ms
    for (std::size_t i = 1; i < at.size(); ++i) EXPECT_GE(at[i] - at[i - 1], 30) << i;
}

TEST(PresentPacing, ShowsAChangeAfterAQuietSpellAtOnce) {
    PresentPacing pacing;
    pacing.set_refresh_hz(60);
    pacing.redraw();
    ASSERT_TRUE(pacing.due(0));
    pacing.presented(0);
    EXPECT_FALSE(pacing.due(5000));  // nothing new
    EXPECT_EQ(pacing.wait_ms(5000), PresentPacing::idle_wait_ms);
    pacing.redraw();
    EXPECT_TRUE(pacing.due(5000));
    EXPECT_EQ(pacing.wait_ms(5000), 0);
    pacing.presented(5000);
    pacing.redraw();
    EXPECT_FALSE(pacing.due(5010));
    EXPECT_EQ(pacing.wait_ms(5010), 7);  // to the next refresh, 16.7 ms after the last
}

TEST(PresentPacing, AnUnknownRefreshRateCountsAsSixtyHertz) {
    PresentPacing pacing;
    pacing.set_refresh_hz(0);
    EXPECT_DOUBLE_EQ(pacing.interval_ms(), 1000.0 / 60);
    pacing.set_refresh_hz(144);
    EXPECT_DOUBLE_EQ(pacing.interval_ms(), 1000.0 / 144);
}

}  // namespace
}  // namespace updrift
