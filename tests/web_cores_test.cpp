// The web page's kept record, without a browser.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "backends/web/cores/saved_record.h"
#include "test_support.h"

namespace updrift::web {
namespace {

using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// Members are built before the constructor's body runs, so the scratch folder is in place when
// "saved" is created. `record` pairs the game's own file with its kept copy, both by relative
// path.
class SavedRecordTest : public ::testing::Test {
protected:
    SavedRecordTest() { std::filesystem::create_directory("saved"); }
    ScratchDir scratch;
    SavedRecord record{"dats.qel", "saved/dats.qel"};
    std::string error;
};

// With no kept copy yet, the game's file is copied into the store. The save that follows finds
// both alike and writes nothing.
TEST_F(SavedRecordTest, FirstVisitSavesTheRecordTheGameCameWith) {
    write_file("dats.qel", "\r\n 0 \r\n");
    EXPECT_EQ(record.restore_or_seed(error), SavedRecord::Outcome::stored);
    EXPECT_EQ(read_file("saved/dats.qel"), "\r\n 0 \r\n");
    EXPECT_EQ(record.save_if_changed(error), SavedRecord::Outcome::unchanged);
}

// The kept copy wins over the file the game came with. The outcome is `unchanged` although
// dats.qel was rewritten, because it speaks of the store.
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
    // Puts the kept file's time an hour ahead, so stamping the new save with the present time
    // would move it backwards. The save has to go past the old time instead.
    std::filesystem::last_write_time("saved/dats.qel", later);
    write_file("dats.qel", "Web Tester\r\n 1078 \r\n");
    EXPECT_EQ(record.save_if_changed(error), SavedRecord::Outcome::stored);
    EXPECT_EQ(read_file("saved/dats.qel"), "Web Tester\r\n 1078 \r\n");
    EXPECT_GT(std::filesystem::last_write_time("saved/dats.qel"), later);
    EXPECT_EQ(record.save_if_changed(error), SavedRecord::Outcome::unchanged);
}

// Removing the still empty folder leaves the copy nowhere to go; the outcome must be `failed` and
// the error must name the path.
TEST_F(SavedRecordTest, AStoreThatCannotBeWrittenIsReported) {
    write_file("dats.qel", "\r\n 0 \r\n");
    std::filesystem::remove("saved");
    EXPECT_EQ(record.restore_or_seed(error), SavedRecord::Outcome::failed);
    EXPECT_NE(error.find("saved/dats.qel"), std::string::npos) << error;
}

}  // namespace
}  // namespace updrift::web
