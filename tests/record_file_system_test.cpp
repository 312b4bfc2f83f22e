// The high-score file under the file system's less friendly conditions:
// links, folders and files the player cannot write, foreign owners, limits,
// leftovers of killed games, things that are not files, two games at once
// and read-only mounts. Cases that need another user, a resource limit or a
// mount namespace run in a child process, so the test binary keeps its own.
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <csignal>
#include <filesystem>
#include <functional>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "platform/internal.h"
#include "platform/platform.h"
#include "record/high_score.h"
#include "round/round_parts.h"
#include "shell/shell.h"
#include "test_support.h"

namespace updrift {
namespace {

namespace fs = std::filesystem;
using testing::events;
using testing::read_file;
using testing::run_headless;
using testing::ScratchDir;
using testing::screen_row_text;
using testing::write_file;

constexpr uid_t other_user = 65534;  // nobody
constexpr gid_t other_group = 65534;
constexpr int child_skipped = 77;

const std::string old_record = "Old\r\n 600 \r\n";
const std::string new_record = "New\r\n 900 \r\n";

std::string stop_message() {
    const std::vector<std::string> stops = events("stop");
    return stops.empty() ? "" : stops[0].substr(5);
}

// What a save shows: the stop's error text, or "saved".
std::string save(const std::string& name = "New", float score = 900) {
    const ProgramExit end = run_headless([&] { write_high_score(name, score); });
    return std::string(end.reason) == "returned" ? "saved" : stop_message();
}

std::string load() {
    const ProgramExit end = run_headless(read_high_score);
    return std::string(end.reason) == "returned" ? "read" : stop_message();
}

std::vector<std::string> folder_entries(const fs::path& folder = ".") {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// ---- Child processes ----

struct ChildEnd {
    bool exited = false;  // false: killed by a signal
    int status = -1;      // the exit status, or the signal
    std::string said;     // what the child's body gave back
};

// Runs body in a child process; what it returns comes back through a pipe.
// A body that returns "skip: why" makes the child exit with child_skipped.
ChildEnd run_in_child(const std::function<std::string()>& body) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe_fds[0]);
        const std::string said = body();
        if (::write(pipe_fds[1], said.data(), said.size()) < 0) _exit(1);
        _exit(said.rfind("skip:", 0) == 0 ? child_skipped : 0);
    }
    ::close(pipe_fds[1]);
    ChildEnd end;
    char buffer[512];
    for (ssize_t got; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
        end.said.append(buffer, static_cast<std::size_t>(got));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    end.exited = WIFEXITED(status);
    end.status = end.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    return end;
}

bool become_other_user() {
    return ::setgroups(0, nullptr) == 0 && ::setgid(other_group) == 0 && ::setuid(other_user) == 0;
}

// The scratch folder is made for root alone; another user must be able to
// reach the folders made inside it.
void let_others_in(const fs::path& folder) { fs::permissions(folder, fs::perms(0711)); }

#define SKIP_UNLESS_ROOT() \
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to act as a second user"

// ---- The error texts ----

struct ErrorCase {
    int error;
    const char* text;
};

std::ostream& operator<<(std::ostream& out, const ErrorCase& c) {
    return out << strerrorname_np(c.error);
}

class FileErrorText : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(FileErrorText, NamesTheNearestPcError) {
    ScratchDir dir;
    EXPECT_STREQ(open_error_text(GetParam().error, "dats.qel"), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, FileErrorText,
    ::testing::Values(ErrorCase{ENOENT, "File not found"}, ErrorCase{ENOTDIR, "Path not found"},
                      ErrorCase{ELOOP, "Path not found"}, ErrorCase{EACCES, "Permission denied"},
                      ErrorCase{EPERM, "Permission denied"}, ErrorCase{EROFS, "Permission denied"},
                      ErrorCase{EBUSY, "Permission denied"},
                      ErrorCase{ETXTBSY, "Permission denied"}, ErrorCase{ENOSPC, "Disk full"},
                      ErrorCase{EDQUOT, "Disk full"}, ErrorCase{EFBIG, "Disk full"},
                      ErrorCase{EISDIR, "Path/File access error"},
                      ErrorCase{ENXIO, "Path/File access error"},
                      ErrorCase{ENAMETOOLONG, "Bad file name"}, ErrorCase{EMFILE, "Too many files"},
                      ErrorCase{EIO, "Device I/O error"}),
    [](const auto& info) { return std::string(strerrorname_np(info.param.error)); });

// ---- Links, owners, modes ----

TEST(RecordFileSystem, ASymbolicLinkIsWrittenThroughAndStaysALink) {
    ScratchDir dir;
    fs::create_directory("real");
    write_file("real/record", old_record);
    fs::create_symlink("real/record", "dats.qel");
    EXPECT_EQ(save(), "saved");
    EXPECT_TRUE(fs::is_symlink("dats.qel"));
    EXPECT_EQ(fs::read_symlink("dats.qel"), "real/record");
    EXPECT_EQ(read_file("real/record"), new_record);
    EXPECT_EQ(folder_entries("real"), std::vector<std::string>{"record"});

    // A link to a file that does not exist yet makes that file.
    fs::remove("dats.qel");
    fs::create_symlink("real/later", "dats.qel");
    EXPECT_EQ(save(), "saved");
    EXPECT_TRUE(fs::is_symlink("dats.qel"));
    EXPECT_EQ(read_file("real/later"), new_record);
}

TEST(RecordFileSystem, AHardLinkedFileIsWrittenInPlaceSoBothNamesSeeIt) {
    ScratchDir dir;
    write_file("dats.qel", old_record);
    fs::create_hard_link("dats.qel", "backup.qel");
    EXPECT_EQ(save(), "saved");
    EXPECT_EQ(read_file("backup.qel"), new_record);
    EXPECT_EQ(fs::hard_link_count("dats.qel"), 2u);
}

TEST(RecordFileSystem, OwnerAndModeAreKeptOnReplace) {
    ScratchDir dir;
    write_file("dats.qel", std::string(200, 'x') + "\r\n 5 \r\n");
    ::chmod("dats.qel", 0640);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown("dats.qel", other_user, other_group), 0);
    }
    EXPECT_EQ(save(), "saved");
    struct stat info;
    ASSERT_EQ(::stat("dats.qel", &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(info.st_uid, other_user);
        EXPECT_EQ(info.st_gid, other_group);
    }
    EXPECT_EQ(read_file("dats.qel"), new_record);  // the longer old record left no trace
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"dats.qel"});
}

// ---- Folders and files the player cannot write ----

// A file with no write permission for anyone is read-only for whoever runs
// the game, root too: the save is refused before anything is written, and
// the file keeps its record and its mode.
TEST(RecordFileSystem, AFileWithNoWriteBitIsReadOnlyForEveryone) {
    for (const mode_t mode : {0444, 0400, 0555}) {
        SCOPED_TRACE(mode);
        ScratchDir dir;
        write_file("dats.qel", old_record);
        ASSERT_EQ(::chmod("dats.qel", mode), 0);
        EXPECT_EQ(save(), "Permission denied");
        EXPECT_EQ(read_file("dats.qel"), old_record);
        struct stat info;
        ASSERT_EQ(::stat("dats.qel", &info), 0);
        EXPECT_EQ(info.st_mode & 07777, mode);
        EXPECT_EQ(folder_entries(), std::vector<std::string>{"dats.qel"});
    }
    // A write bit for the group alone: root may write it, as it may any
    // file that someone may write; its owner may not.
    ScratchDir dir;
    write_file("dats.qel", old_record);
    ASSERT_EQ(::chmod("dats.qel", 0464), 0);
    EXPECT_EQ(save(), ::geteuid() == 0 ? "saved" : "Permission denied");
}

struct PermissionCase {
    const char* what;
    mode_t folder_mode;
    uid_t folder_owner;
    mode_t file_mode;
    uid_t file_owner;
    const char* outcome;  // what the save shows when the other user saves
};

std::ostream& operator<<(std::ostream& out, const PermissionCase& c) { return out << c.what; }

class RecordPermissions : public ::testing::TestWithParam<PermissionCase> {};

// The other user saves a new record into a folder set up by root.
TEST_P(RecordPermissions, SaveAsAnotherUser) {
    SKIP_UNLESS_ROOT();
    const PermissionCase& c = GetParam();
    ScratchDir dir;
    let_others_in(dir.path());
    fs::create_directory("game");
    write_file("game/dats.qel", old_record);
    ASSERT_EQ(::chown("game/dats.qel", c.file_owner, c.file_owner), 0);
    ASSERT_EQ(::chmod("game/dats.qel", c.file_mode), 0);
    ASSERT_EQ(::chown("game", c.folder_owner, c.folder_owner), 0);
    ASSERT_EQ(::chmod("game", c.folder_mode), 0);

    const ChildEnd end = run_in_child([] {
        if (!become_other_user() || ::chdir("game") != 0)
            return std::string("skip: cannot become nobody");
        return save();
    });
    ASSERT_TRUE(end.exited) << "killed by signal " << end.status;
    if (end.status == child_skipped) GTEST_SKIP() << end.said;
    EXPECT_EQ(end.said, c.outcome);
    const bool saved = std::string(c.outcome) == "saved";
    EXPECT_EQ(read_file("game/dats.qel"), saved ? new_record : old_record);
    struct stat info;
    ASSERT_EQ(::stat("game/dats.qel", &info), 0);
    EXPECT_EQ(info.st_uid, c.file_owner) << "the file keeps its owner";
    EXPECT_EQ(info.st_mode & 07777, c.file_mode);
    EXPECT_EQ(folder_entries("game"), std::vector<std::string>{"dats.qel"});
}

INSTANTIATE_TEST_SUITE_P(
    Folders, RecordPermissions,
    ::testing::Values(
        PermissionCase{"read_only_folder", 0555, other_user, 0644, other_user, "saved"},
        PermissionCase{"root_folder_shared_file", 0755, 0, 0666, 0, "saved"},
        PermissionCase{"sticky_folder_of_another_user", 01777, 0, 0666, 0, "saved"},
        PermissionCase{"sticky_folder_own_file", 01777, 0, 0644, other_user, "saved"},
        PermissionCase{"read_only_file", 0755, other_user, 0444, other_user, "Permission denied"},
        PermissionCase{"file_of_another_user", 0777, 0, 0644, 0, "Permission denied"}),
    [](const auto& info) { return std::string(info.param.what); });

// ---- Limits ----

// With the default action for SIGXFSZ, as a player's shell leaves it, a
// file-size limit must stop the save with "Disk full", not kill the game.
TEST(RecordFileSystem, AFileSizeLimitStopsWithDiskFullAndKeepsTheOldRecord) {
    for (const bool in_place : {false, true}) {
        SCOPED_TRACE(in_place ? "written in place" : "replaced");
        if (in_place && ::geteuid() != 0) continue;  // needs a folder the saver cannot write
        ScratchDir dir;
        let_others_in(dir.path());
        fs::create_directory("game");
        write_file("game/dats.qel", old_record);
        if (in_place) {
            ASSERT_EQ(::chown("game/dats.qel", other_user, other_group), 0);
            ASSERT_EQ(::chmod("game", 0555), 0);
        }
        const ChildEnd end = run_in_child([in_place] {
            std::signal(SIGXFSZ, SIG_DFL);
            if ((in_place && !become_other_user()) || ::chdir("game") != 0)
                return std::string("skip: cannot become nobody");
            struct rlimit limit;
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 4;  // smaller than any record
            ::setrlimit(RLIMIT_FSIZE, &limit);
            return save("A longer name than before", 123456);
        });
        ASSERT_TRUE(end.exited) << "killed by signal " << end.status;
        if (end.status == child_skipped) {
            std::cout << "skipped in place: " << end.said << "\n";
            continue;
        }
        EXPECT_EQ(end.said, "Disk full");
        EXPECT_EQ(read_file("game/dats.qel"), old_record);
        EXPECT_EQ(folder_entries("game"), std::vector<std::string>{"dats.qel"});
    }
}

// ---- Leftovers of a killed game ----

TEST(RecordFileSystem, StaleTemporaryFilesAreRemovedAtTheNextSave) {
    ScratchDir dir;
    write_file("dats.qel", old_record);
    for (const char* name :
         {"dats.qel.a1B2c3", "dats.qel.ZZZZZZ", "dats.qel.held00", "dats.qel.tmp", "dats.qel.abc12",
          "dats.qel.abc1234", "other.qel.a1B2c3", "dats.qel.a-b_c."})
        write_file(name, "half a record");
    fs::create_directory("dats.qel.folder");
    // A save in progress in another game holds its temporary file locked.
    const int held = ::open("dats.qel.held00", O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        write_file("dats.qel.other0", "another user's");
        ASSERT_EQ(::chown("dats.qel.other0", other_user, other_group), 0);
    }
    EXPECT_EQ(save(), "saved");
    ::close(held);
    std::vector<std::string> expected = {"dats.qel",         "dats.qel.a-b_c.", "dats.qel.abc12",
                                         "dats.qel.abc1234", "dats.qel.folder", "dats.qel.held00",
                                         "dats.qel.tmp",     "other.qel.a1B2c3"};
    if (root) expected.push_back("dats.qel.other0");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder_entries(), expected);
    EXPECT_EQ(read_file("dats.qel"), new_record);
}

// ---- Things that are not files ----

struct NotAFileCase {
    const char* what;
    std::function<void()> make;  // makes "dats.qel"
};

std::ostream& operator<<(std::ostream& out, const NotAFileCase& c) { return out << c.what; }

class RecordNotAFile : public ::testing::TestWithParam<NotAFileCase> {};

TEST_P(RecordNotAFile, ReadingAndWritingStopWithoutWaiting) {
    ScratchDir dir;
    GetParam().make();
    EXPECT_EQ(load(), "Path/File access error");
    EXPECT_EQ(screen_row_text(2), "Path/File access error in open_text_inpu");
    EXPECT_EQ(save(), "Path/File access error");
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"dats.qel"});
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RecordNotAFile,
    ::testing::Values(
        NotAFileCase{"folder", [] { fs::create_directory("dats.qel"); }},
        NotAFileCase{"fifo", [] { ::mkfifo("dats.qel", 0644); }},
        NotAFileCase{"link_to_dev_zero", [] { fs::create_symlink("/dev/zero", "dats.qel"); }},
        NotAFileCase{"link_to_dev_null", [] { fs::create_symlink("/dev/null", "dats.qel"); }}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(RecordFileSystem, OnlyTheFirst64KiBOfAHugeFileAreRead) {
    ScratchDir dir;
    write_file("dats.qel", "Ann\r\n 5 \r\n" + std::string(1 << 20, 'x'));
    EXPECT_EQ(load(), "read");
    EXPECT_EQ(high_score.best_name, "Ann");
    EXPECT_EQ(high_score.best_score, 5);

    // A name past the limit is cut there, and the score is then missing.
    write_file("dats.qel", std::string(1 << 20, 'n') + "\r\n 5 \r\n");
    EXPECT_EQ(load(), "Input past end of file");
}

TEST(RecordFileSystem, APictureThatIsNotAFileStopsTheLoad) {
    ScratchDir dir;
    ::mkfifo("title.efx", 0644);
    fs::create_directory("main.efx");
    for (const char* name : {"title.efx", "main.efx"}) {
        run_headless([&] { open_binary(name); });
        EXPECT_EQ(stop_message(), "Path/File access error") << name;
    }
}

// ---- The stopping report ----

TEST(RecordFileSystem, TheStoppingReportNamesTheFile) {
    ScratchDir dir;
    EXPECT_EQ(load(), "File not found");
    EXPECT_EQ(screen_row_text(2), "File not found in open_text_input (dats.");
    EXPECT_EQ(screen_row_text(3), "qel)");
    write_file("dats.qel", "Ann\r\n");
    EXPECT_EQ(load(), "Input past end of file");
    EXPECT_EQ(screen_row_text(2), "Input past end of file in read_text_item");
    EXPECT_EQ(screen_row_text(3), " (dats.qel)");
}

// ---- Two games at once ----

// Two games save over and over while the file is read: every read finds
// one of the two records whole, and when both are done the file holds the
// record of the save that finished last.
TEST(RecordFileSystem, TwoGamesSavingAtOnceNeverTearOrLoseTheRecord) {
    ScratchDir dir;
    write_file("dats.qel", old_record);
    const std::string records[] = {"Anna\r\n 111 \r\n", "Bartholomew\r\n 22222 \r\n"};
    auto saver = [](const char* name, float score) {
        return [=] {
            for (int i = 0; i < 200; ++i)
                if (save(name, score) != "saved") return std::string("failed: ") + stop_message();
            return std::string("done");
        };
    };
    // Each child in its own process; this process reads meanwhile.
    ChildEnd ends[2];
    const pid_t reader_pid = ::fork();
    if (reader_pid == 0) {
        for (int i = 0; i < 2000; ++i) {
            const std::string now = read_file("dats.qel");
            if (now != old_record && now != records[0] && now != records[1]) _exit(3);
        }
        _exit(0);
    }
    const pid_t second = ::fork();
    if (second == 0) _exit(saver("Bartholomew", 22222)() == "done" ? 0 : 4);
    ends[0] = run_in_child(saver("Anna", 111));
    int status = 0;
    ::waitpid(second, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::waitpid(reader_pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a read found a torn record";
    EXPECT_EQ(ends[0].said, "done");
    const std::string last = read_file("dats.qel");
    EXPECT_TRUE(last == records[0] || last == records[1]) << last;
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"dats.qel"});

    // One after the other, the later save wins.
    ends[0] = run_in_child([] { return save("Anna", 111); });
    ends[1] = run_in_child([] { return save("Bartholomew", 22222); });
    EXPECT_EQ(read_file("dats.qel"), records[1]);
}

// Two games in one folder: this one read "Old 600" at its start and ends a
// round on the danger line with 920; meanwhile the other may have saved.
struct ChangedOnDisk {
    const char* what;
    const char* saved_meanwhile;  // nullptr: nothing
    std::string file_after;
    const char* said;  // on stderr
};

std::ostream& operator<<(std::ostream& out, const ChangedOnDisk& c) { return out << c.what; }

class RecordChangedOnDisk : public ::testing::TestWithParam<ChangedOnDisk> {};

// A higher record saved meanwhile is kept, and stderr says so in one line;
// an equal or lower one is replaced. The screen and the best score go on as
// they always do after a new best.
TEST_P(RecordChangedOnDisk, AHigherRecordSavedMeanwhileIsKept) {
    const ChangedOnDisk& c = GetParam();
    ScratchDir dir;
    write_file("dats.qel", old_record);
    headless::Options options;
    for (const char ch : std::string("AAA\rn")) options.keys.push_back({0, std::string(1, ch)});
    ::testing::internal::CaptureStderr();
    const ProgramExit end = run_headless(
        [&] {
            read_high_score();
            if (c.saved_meanwhile) write_file("dats.qel", c.saved_meanwhile);
            round_state.score = 920;
            end_round(RoundEnd::touched_danger);
        },
        options);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.said);
    EXPECT_STREQ(end.reason, "exit");
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(read_file("dats.qel"), c.file_after);
    EXPECT_EQ(high_score.best_score, 920);
    EXPECT_EQ(events("print").back(), "print\t2\t1\tDo you want to play again?");
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"dats.qel"});
}

INSTANTIATE_TEST_SUITE_P(
    TwoGames, RecordChangedOnDisk,
    ::testing::Values(
        ChangedOnDisk{"unchanged", nullptr, "AAA\r\n 920 \r\n", ""},
        ChangedOnDisk{"higher_saved_meanwhile", "BBB\r\n 1638 \r\n", "BBB\r\n 1638 \r\n",
                      "updrift: dats.qel keeps the higher score that another game saved "
                      "meanwhile (1638 by BBB); this round's 920 is not saved\n"},
        ChangedOnDisk{"higher_with_a_control_byte_in_the_name", "B\x1b[31m\r\n 1638 \r\n",
                      "B\x1b[31m\r\n 1638 \r\n",
                      "updrift: dats.qel keeps the higher score that another game saved "
                      "meanwhile (1638 by B\\x1b[31m); this round's 920 is not saved\n"},
        ChangedOnDisk{"equal_saved_meanwhile", "BBB\r\n 920 \r\n", "AAA\r\n 920 \r\n", ""},
        ChangedOnDisk{"lower_saved_meanwhile", "BBB\r\n 700 \r\n", "AAA\r\n 920 \r\n", ""},
        ChangedOnDisk{"damaged_meanwhile", "no score here", "AAA\r\n 920 \r\n", ""}),
    [](const auto& info) { return std::string(info.param.what); });

// ---- Read-only mounts ----

// In a mount namespace of its own, the child mounts over the scratch folder.
std::string in_own_mount_namespace(const std::function<std::string()>& body) {
    if (::unshare(CLONE_NEWNS) != 0) return "skip: no mount namespace here";
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return "skip: cannot make the mounts private";
    return body();
}

TEST(RecordFileSystem, AReadOnlyMountRefusesWithPermissionDenied) {
    ScratchDir dir;
    write_file("dats.qel", old_record);
    const ChildEnd end = run_in_child([] {
        return in_own_mount_namespace([] {
            const std::string here = fs::current_path().string();
            if (::mount(here.c_str(), here.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                ::mount(nullptr, here.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                        nullptr) != 0 ||
                ::chdir(here.c_str()) != 0)
                return std::string("skip: cannot bind-mount read-only");
            return save();
        });
    });
    ASSERT_TRUE(end.exited);
    if (end.status == child_skipped) GTEST_SKIP() << end.said;
    EXPECT_EQ(end.said, "Permission denied");
    EXPECT_EQ(read_file("dats.qel"), old_record);
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"dats.qel"});
}

// A record that is itself a mount point cannot be renamed over: it is
// written in place.
TEST(RecordFileSystem, ARecordThatIsAMountPointIsWrittenInPlace) {
    ScratchDir dir;
    write_file("dats.qel", old_record);
    write_file("mounted.qel", old_record);
    const ChildEnd end = run_in_child([] {
        return in_own_mount_namespace([] {
            if (::mount("mounted.qel", "dats.qel", nullptr, MS_BIND, nullptr) != 0)
                return std::string("skip: cannot bind-mount a file");
            return save();
        });
    });
    ASSERT_TRUE(end.exited);
    if (end.status == child_skipped) GTEST_SKIP() << end.said;
    EXPECT_EQ(end.said, "saved");
    EXPECT_EQ(read_file("mounted.qel"), new_record);
    EXPECT_EQ(folder_entries(), (std::vector<std::string>{"dats.qel", "mounted.qel"}));
}

}  // namespace
}  // namespace updrift
