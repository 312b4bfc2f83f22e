// The installed game's player's folder: made on the first start, filled in
// where it lacks something, and never a player's file replaced.
#include "player_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "test_support.h"

namespace updrift::folder {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

const char* const pictures[] = {"title.efx", "main.efx", "high.efx", "sprites.efx"};

// An install (prefix/games and prefix/share/games/updrift) and a home.
class PlayerFolder : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(data_);
        fs::create_directories("prefix/games");
        for (const char* name : pictures) write_file((data_ / name).string(), name);
        write_file((data_ / "dats.qel").string(), "Installed\r\n 0 \r\n");
    }
    // An empty string means success; otherwise the text says what could not be done.
    static std::string prepare(const fs::path& where) {
        return prepare_player_folder(where, fs::absolute("prefix/share/games/updrift"));
    }
    // Must stay the first member: members are initialised in declaration order, and fs::absolute
    // below resolves against the current directory, which has to be the scratch folder by then.
    testing::ScratchDir dir_;
    const fs::path data_ = fs::absolute("prefix/share/games/updrift");
    const fs::path mine_ = fs::absolute("home/.local/share/updrift");
};

// The record is a copy and not a link, so a save in the player's folder leaves the installed file
// alone.
TEST_F(PlayerFolder, FirstStartLinksThePicturesAndCopiesTheRecord) {
    ASSERT_EQ(prepare(mine_), "");
    for (const char* name : pictures) {
        EXPECT_TRUE(fs::is_symlink(mine_ / name)) << name;
        EXPECT_EQ(fs::read_symlink(mine_ / name), data_ / name) << name;
    }
    EXPECT_FALSE(fs::is_symlink(mine_ / "dats.qel"));
    EXPECT_EQ(read_file((mine_ / "dats.qel").string()), "Installed\r\n 0 \r\n");
    EXPECT_EQ(fs::status(mine_ / "dats.qel").permissions() & fs::perms::owner_write,
              fs::perms::owner_write);
    // The folders it made, and only those, are the player's alone.
    EXPECT_EQ(fs::status(mine_).permissions() & fs::perms::all, fs::perms::owner_all);
    // SetUp makes nothing under home, so this folder was made on the way to mine_ and must have
    // mode 0700 as well.
    EXPECT_EQ(fs::status("home/.local").permissions() & fs::perms::all, fs::perms::owner_all);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(mine_)) ++entries;
    EXPECT_EQ(entries, 5u);  // no partial copy left behind
}

// Each file is in a different state before the second start: a changed record, a plain file in
// place of a link, a missing picture and a link of the player's own. Only the missing main.efx may
// be filled in.
TEST_F(PlayerFolder, ALaterStartKeepsThePlayersFilesAndFillsGaps) {
    ASSERT_EQ(prepare(mine_), "");
    write_file((mine_ / "dats.qel").string(), "Me\r\n 975 \r\n");
    // The link has to go first, or the write would follow it into the installed picture.
    fs::remove(mine_ / "title.efx");
    write_file((mine_ / "title.efx").string(), "my own title");
    fs::remove(mine_ / "main.efx");
    fs::create_symlink("/somewhere/else/high.efx", mine_ / "own-link");
    fs::remove(mine_ / "high.efx");
    fs::create_symlink("/nowhere/mine.efx", mine_ / "high.efx");  // dangling, but the player's
    write_file((data_ / "dats.qel").string(), "Newer\r\n 5 \r\n");

    ASSERT_EQ(prepare(mine_), "");
    EXPECT_EQ(read_file((mine_ / "dats.qel").string()), "Me\r\n 975 \r\n");
    EXPECT_EQ(read_file((mine_ / "title.efx").string()), "my own title");
    EXPECT_EQ(fs::read_symlink(mine_ / "main.efx"), data_ / "main.efx");
    // read_symlink looks at the link itself, so it works although the target does not exist.
    EXPECT_EQ(fs::read_symlink(mine_ / "high.efx"), "/nowhere/mine.efx");
}

// Both links point into a vanished install and differ in the last name of the target. The one to
// title.efx has the name of its own picture and is moved to this install; main.efx points to
// other.efx, so it counts as the player's choice and stays.
TEST_F(PlayerFolder, ALinkToAnInstallThatIsGoneFollowsThisOne) {
    fs::create_directories(mine_);
    fs::create_symlink("/opt/old/share/games/updrift/title.efx", mine_ / "title.efx");
    fs::create_symlink("/opt/old/share/games/updrift/other.efx", mine_ / "main.efx");
    ASSERT_EQ(prepare(mine_), "");
    EXPECT_EQ(fs::read_symlink(mine_ / "title.efx"), data_ / "title.efx");
    EXPECT_EQ(fs::read_symlink(mine_ / "main.efx"), "/opt/old/share/games/updrift/other.efx");
}

TEST_F(PlayerFolder, NoRecordInTheInstallIsNoFailureAndAFileInTheWayIs) {
    fs::remove(data_ / "dats.qel");
    fs::remove(data_ / "sprites.efx");
    ASSERT_EQ(prepare(mine_), "");
    EXPECT_FALSE(fs::exists(mine_ / "dats.qel"));
    EXPECT_FALSE(fs::exists(mine_ / "sprites.efx"));  // the game says which one is missing

    // Needs the home folder that the prepare call above made. The plain file first stands where a
    // parent folder should be, then where the player's folder itself should be; rfind with
    // position 0 tests how the message starts.
    write_file("home/plain-file", "");
    EXPECT_EQ(prepare(fs::absolute("home/plain-file/updrift")).rfind("cannot make ", 0), 0u);
    EXPECT_EQ(prepare(fs::absolute("home/plain-file")).rfind("cannot use ", 0), 0u);
}

TEST_F(PlayerFolder, TheInstalledDataLiesBesideTheProgramsFolder) {
    // The relative path is taken from the program's folder: prefix/games plus
    // ../share/games/updrift gives prefix/share/games/updrift. Paths compare by their elements, so
    // the result must no longer contain the "..". Beside build there is no such folder, hence
    // nullopt.
    EXPECT_EQ(installed_data_folder(fs::absolute("prefix/games/updrift"), "../share/games/updrift"),
              data_);
    EXPECT_EQ(installed_data_folder(fs::absolute("build/updrift"), "../share/games/updrift"),
              std::nullopt);
}

struct FolderCase {
    const char* name;
    const char* xdg_data_home;
    const char* home;
    const char* expected;
};

// PrintToStringParamName builds the test names from this output, so a name may hold only letters,
// digits and underscores.
std::ostream& operator<<(std::ostream& out, const FolderCase& c) { return out << c.name; }

class PlayerFolderPath : public ::testing::TestWithParam<FolderCase> {};

TEST_P(PlayerFolderPath, FollowsXdgDataHome) {
    EXPECT_EQ(player_folder(GetParam().xdg_data_home, GetParam().home),
              fs::path(GetParam().expected));
}

// A null pointer stands for an unset variable. An empty or relative XDG_DATA_HOME is treated like
// an unset one, and a relative home with nothing else to go by gives an empty path.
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

}  // namespace
}  // namespace updrift::folder
