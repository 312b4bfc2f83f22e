// The web page's clock and its kept record, without a browser.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/web/paced_clock.h"
#include "platform/web/saved_record.h"
#include "test_support.h"

namespace updrift::web {
namespace {

using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// The game's work between two pauses overlaps them: the real clock keeps
// the pauses' own beat, whatever each frame took to compute.
TEST(PacedClock, PausesKeepTheirBeatWhileTheGameWorks) {
    PacedClock clock;
    clock.start(1000);
    EXPECT_DOUBLE_EQ(clock.wait_until(5.149, 1002), 1005.149);  // 2 ms of work
    EXPECT_DOUBLE_EQ(clock.game_ms(), 5.149);
    EXPECT_DOUBLE_EQ(clock.wait_until(10.298, 1005.149 + 4), 1010.298);  // 4 ms of work
    EXPECT_DOUBLE_EQ(clock.real_ms_at(10.298), 1010.298);
    // A wait that lies behind moves nothing.
    EXPECT_DOUBLE_EQ(clock.wait_until(3, 1011), 1010.298);
    EXPECT_DOUBLE_EQ(clock.game_ms(), 10.298);
}

TEST(PacedClock, FarBehindMovesTheRealClockOnInsteadOfRacing) {
    PacedClock clock;
    clock.start(0);
    // A little late: the next pause is shorter, and the beat holds.
    EXPECT_DOUBLE_EQ(clock.wait_until(10, 30), 10);
    // A tab in the background: the game carries on from now at its pace.
    const double late_ms = PacedClock::most_lag_ms + 50;
    EXPECT_DOUBLE_EQ(clock.wait_until(20, 20 + late_ms), 20 + late_ms);
    EXPECT_DOUBLE_EQ(clock.wait_until(30, 20 + late_ms), 30 + late_ms);
    EXPECT_DOUBLE_EQ(clock.game_ms(), 30);
}

// A key waited for is stamped with the real time gone by, exactly as the
// trace writes it, and always later than anything before it.
TEST(PacedClock, WaitingForInputMovesOnToAWholeThousandth) {
    PacedClock clock;
    clock.start(500);
    clock.wait_until(17.16432, 510);
    clock.waited_for_input(500 + 1234.56789);
    EXPECT_DOUBLE_EQ(clock.game_ms(), 1234.568);
    char printed[32];
    std::snprintf(printed, sizeof printed, "%.3f", clock.game_ms());
    EXPECT_EQ(std::stod(printed), clock.game_ms());
    // A key there at once still comes later than the last event.
    clock.waited_for_input(500 + 1234.56789);
    EXPECT_DOUBLE_EQ(clock.game_ms(), 1234.569);
    clock.wait_until(1300.00042, 0);
    clock.waited_for_input(0);
    EXPECT_DOUBLE_EQ(clock.game_ms(), 1300.001);
}

class SavedRecordTest : public ::testing::Test {
protected:
    SavedRecordTest() { std::filesystem::create_directory("saved"); }
    ScratchDir scratch;
    SavedRecord record{"dats.qel", "saved/dats.qel"};
    std::string error;
};

TEST_F(SavedRecordTest, FirstVisitSavesTheRecordTheGameCameWith) {
    write_file("dats.qel", "\r\n 0 \r\n");
    EXPECT_EQ(record.restore_or_seed(error), SavedRecord::Outcome::stored);
    EXPECT_EQ(read_file("saved/dats.qel"), "\r\n 0 \r\n");
    EXPECT_EQ(record.save_if_changed(error), SavedRecord::Outcome::unchanged);
}

TEST_F(SavedRecordTest, ALaterVisitPlaysWithTheSavedRecord) {
    write_file("dats.qel", "\r\n 0 \r\n");
    write_file("saved/dats.qel", "Keeper\r\n 1274 \r\n");
    EXPECT_EQ(record.restore_or_seed(error), SavedRecord::Outcome::unchanged);
    EXPECT_EQ(read_file("dats.qel"), "Keeper\r\n 1274 \r\n");
    EXPECT_EQ(record.save_if_changed(error), SavedRecord::Outcome::unchanged);
}

TEST_F(SavedRecordTest, ANewRecordIsSavedOnceAndItsTimeMovesOn) {
    write_file("dats.qel", "\r\n 0 \r\n");
    record.restore_or_seed(error);
    // The store sees only files whose time changed: a clock standing still,
    // or set back, must not lose the new record.
    const auto later = std::filesystem::file_time_type::clock::now() + std::chrono::hours(1);
    std::filesystem::last_write_time("saved/dats.qel", later);
    write_file("dats.qel", "Web Tester\r\n 1078 \r\n");
    EXPECT_EQ(record.save_if_changed(error), SavedRecord::Outcome::stored);
    EXPECT_EQ(read_file("saved/dats.qel"), "Web Tester\r\n 1078 \r\n");
    EXPECT_GT(std::filesystem::last_write_time("saved/dats.qel"), later);
    EXPECT_EQ(record.save_if_changed(error), SavedRecord::Outcome::unchanged);
}

TEST_F(SavedRecordTest, AStoreThatCannotBeWrittenIsReported) {
    write_file("dats.qel", "\r\n 0 \r\n");
    std::filesystem::remove("saved");
    EXPECT_EQ(record.restore_or_seed(error), SavedRecord::Outcome::failed);
    EXPECT_NE(error.find("saved/dats.qel"), std::string::npos) << error;
}

}  // namespace
}  // namespace updrift::web
