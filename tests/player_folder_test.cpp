// The installed game's player's folder: made on the first start, filled in
// where it lacks something, and never a player's file replaced.
#include "player_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "test_support.h"

namespace updrift::folder {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// SetUp writes each name as the content of the installed picture, and the tests loop over the same
// list, so a new picture needs adding here and in the entry count of the first-start test.
const char* const pictures[] = {"title.efx", "main.efx", "high.efx", "sprites.efx"};

// An install (prefix/games and prefix/share/games/updrift) and a home.
class PlayerFolder : public ::testing::Test {
protected:
    // Only the install is made here. Nothing under home exists yet, so the code under test has to
    // make the whole chain of folders itself.
    void SetUp() override {
        fs::create_directories(data_);
        fs::create_directories("prefix/games");
        for (const char* name : pictures) write_file((data_ / name).string(), name);
        write_file((data_ / "dats.qel").string(), "Installed\r\n 0 \r\n");
    }
    // Gives back the empty string on success and otherwise the error text. The data folder is
    // passed as an absolute path because it becomes the target of the links, and a relative target
    // would be resolved from the link's own folder.
    static std::string prepare(const fs::path& where) {
        return prepare_player_folder(where, fs::absolute("prefix/share/games/updrift"));
    }
    // Must stay the first member: members are built in order, and the two absolute paths below are
    // taken from the working folder, which has to be the scratch folder by then.
    testing::ScratchDir dir_;
    const fs::path data_ = fs::absolute("prefix/share/games/updrift");
    const fs::path mine_ = fs::absolute("home/.local/share/updrift");
};

// Pictures are linked so that they follow the install, while the record is a real copy, because
// the game writes to it and must not change the installed one.
TEST_F(PlayerFolder, FirstStartLinksThePicturesAndCopiesTheRecord) {
    ASSERT_EQ(prepare(mine_), "");
    for (const char* name : pictures) {
        EXPECT_TRUE(fs::is_symlink(mine_ / name)) << name;
        EXPECT_EQ(fs::read_symlink(mine_ / name), data_ / name) << name;
    }
    EXPECT_FALSE(fs::is_symlink(mine_ / "dats.qel"));
    EXPECT_EQ(read_file((mine_ / "dats.qel").string()), "Installed\r\n 0 \r\n");
    // The copy has to be writable by its owner, or the player's first new record could not be
    // saved.
    EXPECT_EQ(fs::status(mine_ / "dats.qel").permissions() & fs::perms::owner_write,
              fs::perms::owner_write);
    // The folders it made, and only those, are the player's alone.
    EXPECT_EQ(fs::status(mine_).permissions() & fs::perms::all, fs::perms::owner_all);
    // An intermediate folder is checked too: the narrow mode must hold for the parents made on the
    // way, not just for the last folder.
    EXPECT_EQ(fs::status("home/.local").permissions() & fs::perms::all, fs::perms::owner_all);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(mine_)) ++entries;
    // Four links and one record make five; a temporary file from the copying would be a sixth.
    EXPECT_EQ(entries, 5u);  // no partial copy left behind
}

TEST_F(PlayerFolder, ALaterStartKeepsThePlayersFilesAndFillsGaps) {
    ASSERT_EQ(prepare(mine_), "");
    write_file((mine_ / "dats.qel").string(), "Me\r\n 975 \r\n");
    // The link has to go first: writing through it would change the installed picture instead of
    // putting a file of the player's own here.
    fs::remove(mine_ / "title.efx");
    write_file((mine_ / "title.efx").string(), "my own title");
    fs::remove(mine_ / "main.efx");
    fs::create_symlink("/somewhere/else/high.efx", mine_ / "own-link");
    fs::remove(mine_ / "high.efx");
    fs::create_symlink("/nowhere/mine.efx", mine_ / "high.efx");  // dangling, but the player's
    // A changed record in the install must not reach a player who already has one.
    write_file((data_ / "dats.qel").string(), "Newer\r\n 5 \r\n");

    ASSERT_EQ(prepare(mine_), "");
    EXPECT_EQ(read_file((mine_ / "dats.qel").string()), "Me\r\n 975 \r\n");
    EXPECT_EQ(read_file((mine_ / "title.efx").string()), "my own title");
    EXPECT_EQ(fs::read_symlink(mine_ / "main.efx"), data_ / "main.efx");
    EXPECT_EQ(fs::read_symlink(mine_ / "high.efx"), "/nowhere/mine.efx");
}

// A link is replaced here when it points into a vanished install at a picture of the link's own
// name. The link main.efx leads to other.efx, so it counts as the player's choice and stays,
// though it dangles just the same.
TEST_F(PlayerFolder, ALinkToAnInstallThatIsGoneFollowsThisOne) {
    fs::create_directories(mine_);
    fs::create_symlink("/opt/old/share/games/updrift/title.efx", mine_ / "title.efx");
    fs::create_symlink("/opt/old/share/games/updrift/other.efx", mine_ / "main.efx");
    ASSERT_EQ(prepare(mine_), "");
    EXPECT_EQ(fs::read_symlink(mine_ / "title.efx"), data_ / "title.efx");
    EXPECT_EQ(fs::read_symlink(mine_ / "main.efx"), "/opt/old/share/games/updrift/other.efx");
}

// Files the install lacks are passed over with an empty result, and no dangling link is left for
// them. Errors are kept for a folder that cannot be had.
TEST_F(PlayerFolder, NoRecordInTheInstallIsNoFailureAndAFileInTheWayIs) {
    fs::remove(data_ / "dats.qel");
    fs::remove(data_ / "sprites.efx");
    ASSERT_EQ(prepare(mine_), "");
    EXPECT_FALSE(fs::exists(mine_ / "dats.qel"));
    EXPECT_FALSE(fs::exists(mine_ / "sprites.efx"));  // the game says which one is missing

    write_file("home/plain-file", "");
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the message. Here the path runs through a plain file, so the folder cannot be made; on
    // the next line the path itself is that file, so it exists but cannot be used.
    EXPECT_EQ(prepare(fs::absolute("home/plain-file/updrift")).rfind("cannot make ", 0), 0u);
    EXPECT_EQ(prepare(fs::absolute("home/plain-file")).rfind("cannot use ", 0), 0u);
}

// The relative path starts from the folder that holds the program: prefix/games plus
// ../share/games/updrift gives prefix/share/games/updrift. Paths compare by their text, so the
// result must have the \"..\" resolved.
TEST_F(PlayerFolder, TheInstalledDataLiesBesideTheProgramsFolder) {
    EXPECT_EQ(installed_data_folder(fs::absolute("prefix/games/updrift"), "../share/games/updrift"),
              data_);
    // From build the same step leads to share/games/updrift in the scratch folder, which does not
    // exist, so there is no installed data to use.
    EXPECT_EQ(installed_data_folder(fs::absolute("build/updrift"), "../share/games/updrift"),
              std::nullopt);
}

// The two middle texts stand for environment values, with nullptr for an unset variable. An empty
// expected path means that no folder can be named.
struct FolderCase {
    const char* name;
    const char* xdg_data_home;
    const char* home;
    const char* expected;
};

// PrintToStringParamName builds the test's name from this output, so a case name may hold only
// letters, digits and underscores and must be unique in its suite.
std::ostream& operator<<(std::ostream& out, const FolderCase& c) { return out << c.name; }

class PlayerFolderPath : public ::testing::TestWithParam<FolderCase> {};

TEST_P(PlayerFolderPath, FollowsXdgDataHome) {
    EXPECT_EQ(player_folder(GetParam().xdg_data_home, GetParam().home),
              fs::path(GetParam().expected));
}

// An empty or relative XDG_DATA_HOME is treated as unset and the home folder is used instead. A
// relative home leaves nothing to fall back on, so the result is empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlayerFolderPath,
    ::testing::Values(FolderCase{"XdgSet", "/data", "/home/p", "/data/updrift"},
                      FolderCase{"XdgUnset", nullptr, "/home/p", "/home/p/.local/share/updrift"},
                      FolderCase{"XdgEmpty", "", "/home/p", "/home/p/.local/share/updrift"},
                      FolderCase{"XdgRelative", "data", "/home/p", "/home/p/.local/share/updrift"},
                      FolderCase{"HomeRelative", nullptr, "p", ""}),
    ::testing::PrintToStringParamName());

TEST(CacheFolder, FollowsXdgCacheHome) {
    EXPECT_EQ(cache_folder("/cache", "/home/p"), fs::path("/cache/updrift"));
    EXPECT_EQ(cache_folder(nullptr, "/home/p"), fs::path("/home/p/.cache/updrift"));
}

// A session's recording is named by the local date and time it began.
TEST(SessionRecordings, AreNamedByDateAndTime) {
    // Years in std::tm count from 1900 and months from 0, so 127 and 0 mean January 2027; the
    // stamp must add both offsets back and pad to two digits.
    std::tm local{};
    local.tm_year = 2027 - 1900;
    local.tm_mon = 0;
    local.tm_mday = 2;
    local.tm_hour = 22;
    local.tm_min = 15;
    local.tm_sec = 30;
    EXPECT_EQ(recording_stamp(local), "2027-01-02-221530");
    // The first recording of a second carries no number; the second gets -2. The mark for a best
    // goes after that number and before the extension.
    EXPECT_EQ(recording_name("2027-01-02-221530", 1), "2027-01-02-221530.rec");
    EXPECT_EQ(recording_name("2027-01-02-221530", 2), "2027-01-02-221530-2.rec");
    EXPECT_EQ(best_recording_name("2027-01-02-221530-2.rec"), "2027-01-02-221530-2-best.rec");
}

// The removed names must be listed in sorted order, since the test sorts the result before
// comparing and so leaves its order open.
struct RotationCase {
    const char* name;
    std::vector<std::string> names;
    std::size_t kept;
    std::vector<std::string> removed;
};

std::ostream& operator<<(std::ostream& out, const RotationCase& c) { return out << c.name; }

class RecordingRotation : public ::testing::TestWithParam<RotationCase> {};

TEST_P(RecordingRotation, RemovesTheOldestSessionsOnly) {
    std::vector<std::string> removed = recordings_to_remove(GetParam().names, GetParam().kept);
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, GetParam().removed);
}

// Order goes by stamp and then by number, not by text: as text, -10 sorts before -2, and both
// before the name without a number, which is in fact the oldest. Bests neither count towards the
// kept number nor get removed. With 0 kept, every name that fits the recording pattern exactly
// goes, which shows that near misses are left alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordingRotation,
    ::testing::Values(
        RotationCase{
            "fewer_than_kept_all_stay", {"2027-01-02-221530.rec", "2027-01-03-080000.rec"}, 50, {}},
        RotationCase{"the_oldest_go_first",
                     {"2027-01-03-080000.rec", "2026-12-31-235959.rec", "2027-01-02-221530.rec"},
                     2,
                     {"2026-12-31-235959.rec"}},
        RotationCase{
            "a_later_one_in_the_same_second_is_newer",
            {"2027-01-02-221530-10.rec", "2027-01-02-221530.rec", "2027-01-02-221530-2.rec"},
            2,
            {"2027-01-02-221530.rec"}},
        RotationCase{"new_bests_are_kept_besides",
                     {"2026-12-31-235959-best.rec", "2027-01-02-221530.rec",
                      "2027-01-03-080000.rec", "2027-01-01-120000-3-best.rec"},
                     1,
                     {"2027-01-02-221530.rec"}},
        RotationCase{"the_players_own_files_stay",
                     {"notes.txt", "mine.rec", "2027-01-02-2215.rec", "2027-01-02-221530-x.rec",
                      "2027-01-02-221530.rec.bak", "2027-01-02-221530.rec"},
                     0,
                     {"2027-01-02-221530.rec"}}),
    ::testing::PrintToStringParamName());

// Sessions that begin in one second, recorded in a folder: 53 sessions of
// which two set a new best leave the newest 50 and the two bests.
TEST(SessionRecordings, FiftyThreeSessionsLeaveFiftyAndTheNewBests) {
    testing::ScratchDir dir;
    std::tm local{};
    local.tm_year = 2027 - 1900;
    // The month and the time stay zero, so each session has the stamp 2027-01-02-000000 and only
    // the number tells them apart.
    local.tm_mday = 2;
    fs::create_directories("recordings");
    write_file("recordings/notes.txt", "the player's own");
    std::vector<fs::path> made;
    for (int session = 1; session <= 53; ++session) {
        std::string error;
        const fs::path path = new_recording_file(".", local, error);
        ASSERT_FALSE(path.empty()) << error;
        write_file(path.string(), "updrift-recording 1\n");
        // A best is renamed, not copied: 53 sessions less 2 bests leave 51 plain recordings, so
        // just the first is removed and the second survives. Session 20 still gets number 20, so
        // the number of the renamed session 10 is not given out again.
        const bool new_best = session == 10 || session == 20;
        ASSERT_EQ(keep_recording(path, new_best, kept_recordings), "");
        made.push_back(path);
    }
    EXPECT_FALSE(fs::exists(made[0]));
    EXPECT_TRUE(fs::exists(made[1]));
    EXPECT_TRUE(fs::exists("recordings/2027-01-02-000000-10-best.rec"));
    EXPECT_TRUE(fs::exists("recordings/2027-01-02-000000-20-best.rec"));
    EXPECT_TRUE(fs::exists("recordings/notes.txt"));
    // The empty braces make a default directory_iterator, which is the end. The sum is 50
    // recordings, 2 bests and the player's notes.
    const auto count = std::distance(fs::directory_iterator("recordings"), {});
    EXPECT_EQ(count, 50 + 2 + 1);
}

// A recordings folder that cannot be made says why, and nothing is made.
TEST(SessionRecordings, AFolderThatCannotBeMadeSaysWhy) {
    testing::ScratchDir dir;
    // A plain file under the folder's name makes creating it fail for root as well, which a
    // permission bit would not. Failure shows as an empty path, with the reason in error.
    write_file("recordings", "a file in the folder's place");
    std::string error;
    EXPECT_TRUE(new_recording_file(".", std::tm{}, error).empty());
    EXPECT_NE(error.find("recordings"), std::string::npos) << error;
}

}  // namespace
}  // namespace updrift::folder
