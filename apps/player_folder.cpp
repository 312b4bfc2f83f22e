// The player's own folder.
#include "player_folder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>
#include <tuple>

namespace updrift::folder {

namespace fs = std::filesystem;

namespace {

// Fills the folder the game plays in from the installed data, and names, creates and prunes the
// session recordings below it. Nothing is remembered between calls: each looks at what is on disk
// and adds or removes from there. Steps that change the disk report failure as text, with "" for
// success, while the lookups give an empty optional or path. For a recording, new_recording_file
// comes first and its path goes to keep_recording after the session. The file name alone carries a
// session's order, so session_order must keep reading what recording_name and best_recording_name
// write. The first picture listed here also marks a folder as installed data.
constexpr std::array<const char*, 4> picture_files = {"title.efx", "main.efx", "high.efx",
                                                      "sprites.efx"};
constexpr const char* record_file = "dats.qel";
constexpr const char* installed_data_tail = "share/games/updrift";

// Looks at the entry itself and does not follow a link, so a link to nothing still counts as an
// entry. One that cannot be examined counts too, and is left alone.
bool has_entry(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

std::string failure(const std::string& what, const fs::path& path, int error) {
    return what + " " + path.string() + ": " + std::strerror(error);
}

}  // namespace

// Each missing folder from the top down, as XDG asks: mode 0700.
std::string make_folders(const fs::path& folder) {
    fs::path made;
    for (const fs::path& part : folder) {
        made /= part;
        // EEXIST also comes back for a plain file. If that is a folder in the middle, the next
        // mkdir fails; if it is the last one, the check after the loop finds it. Folders already
        // there keep their mode.
        if (::mkdir(made.c_str(), 0700) == 0 || errno == EEXIST) continue;
        return failure("cannot make", made, errno);
    }
    std::error_code error;
    if (!fs::is_directory(folder, error)) return failure("cannot use", folder, ENOTDIR);
    return "";
}

namespace {

// A link made by an earlier install of the game whose picture is gone.
bool is_stale_installed_link(const fs::path& entry) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(entry, error))) return false;
    const fs::path target = fs::read_symlink(entry, error);
    if (error || !target.is_absolute() || target.filename() != entry.filename()) return false;
    const std::string parent = target.parent_path().string();
    // The leading slash makes the match begin at a whole folder name:
    // "/opt/old/share/games/updrift" matches, "/opt/myshare/games/updrift" does not.
    const std::string tail = std::string("/") + installed_data_tail;
    const bool in_installed_data =
        parent.size() >= tail.size() &&
        parent.compare(parent.size() - tail.size(), tail.size(), tail) == 0;
    return in_installed_data && !fs::exists(target, error);
}

std::string link_picture(const fs::path& folder, const fs::path& data_folder, const char* name) {
    const fs::path entry = folder / name;
    const fs::path installed = data_folder / name;
    std::error_code error;
    if (!fs::exists(installed, error)) return "";  // the game will say it is missing
    // Must come before has_entry, which would take the dead link for a file of the player's and
    // keep it.
    if (is_stale_installed_link(entry)) fs::remove(entry, error);
    if (has_entry(entry)) return "";
    // symlink never replaces an entry, so one made since the check above stays, and EEXIST counts
    // as done.
    if (::symlink(installed.c_str(), entry.c_str()) != 0 && errno != EEXIST)
        return failure("cannot link", entry, errno);
    return "";
}

// Copied beside, then linked into place, so that the record is whole or not
// there at all, and one made meanwhile is never overwritten.
std::string copy_first_record(const fs::path& folder, const fs::path& data_folder) {
    const fs::path record = folder / record_file;
    const fs::path installed = data_folder / record_file;
    std::error_code error;
    if (has_entry(record) || !fs::exists(installed, error)) return "";
    // In the same folder as the record, because a hard link cannot cross file systems.
    const fs::path partial = folder / ".dats.qel.first";
    // Clears what an interrupted run may have left; copy_file refuses a target that exists.
    fs::remove(partial, error);
    if (!fs::copy_file(installed, partial, error))
        return failure("cannot copy to", partial, error.value());
    // The player must be able to write the record, whatever mode the installed copy has.
    fs::permissions(partial,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                        fs::perms::others_read,
                    error);
    // link fails when the name is taken, where a rename would replace the record.
    const bool linked = ::link(partial.c_str(), record.c_str()) == 0 || errno == EEXIST;
    // Saved at once, since removing the partial file may change errno.
    const int link_error = errno;
    fs::remove(partial, error);
    return linked ? "" : failure("cannot make", record, link_error);
}

}  // namespace

std::optional<fs::path> installed_data_folder(const fs::path& program,
                                              const fs::path& data_from_program) {
    // "/usr/games/updrift" with "../share/games/updrift" gives "/usr/share/games/updrift". The
    // ".." is resolved in the text alone, without following links.
    const fs::path data = (program.parent_path() / data_from_program).lexically_normal();
    std::error_code error;
    if (!fs::exists(data / picture_files[0], error)) return std::nullopt;
    return data;
}

std::optional<fs::path> running_programs_data_folder(const fs::path& data_from_program) {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return installed_data_folder(self, data_from_program);
}

namespace {

// The game's folder in an XDG base folder: xdg_home when it is absolute, or
// else the home folder's fallback.
fs::path xdg_folder(const char* xdg_home, const char* home, const fs::path& fallback) {
    if (xdg_home && fs::path(xdg_home).is_absolute()) return fs::path(xdg_home) / "updrift";
    std::string home_folder = home ? home : "";
    // The password database is asked only when HOME is unset or empty; a relative HOME is not
    // replaced and ends in the empty path below.
    if (home_folder.empty()) {
        if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir)
            home_folder = user->pw_dir;
    }
    if (!fs::path(home_folder).is_absolute()) return {};
    return fs::path(home_folder) / fallback / "updrift";
}

}  // namespace

fs::path player_folder(const char* xdg_data_home, const char* home) {
    return xdg_folder(xdg_data_home, home, fs::path(".local") / "share");
}

fs::path cache_folder(const char* xdg_cache_home, const char* home) {
    return xdg_folder(xdg_cache_home, home, ".cache");
}

std::string prepare_player_folder(const fs::path& folder, const fs::path& data_folder) {
    if (std::string failed = make_folders(folder); !failed.empty()) return failed;
    for (const char* name : picture_files)
        if (std::string failed = link_picture(folder, data_folder, name); !failed.empty())
            return failed;
    return copy_first_record(folder, data_folder);
}

}  // namespace updrift::folder

namespace updrift::folder {

namespace {

constexpr std::string_view recording_suffix = ".rec";
constexpr std::string_view best_mark = "-best";
constexpr std::size_t stamp_length = 17;  // "2027-01-02-221530"
// session_order reads no longer number, so a name with five digits would be left out of both the
// numbering and the rotation.
constexpr int most_attempts = 9999;       // four digits at most

// Where a session's recording stands among the others: its second, then its
// number within that second. Nothing for a name of no session's recording.
struct SessionOrder {
    // Zero-padded from the year down to the second, so comparing as text compares by time.
    std::string stamp;
    long attempt = 1;
    bool best = false;
};

bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Checks the shape only, digits with dashes at 4, 7 and 10; a month of 99 would pass.
bool is_stamp(std::string_view text) {
    if (text.size() != stamp_length) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 4 || i == 7 || i == 10;
        if (dash ? text[i] != '-' : (text[i] < '0' || text[i] > '9')) return false;
    }
    return true;
}

// Peels the name from its end: "2027-01-02-221530-2-best.rec" loses ".rec", then "-best", then
// "-2", and the stamp remains. A name without a number is attempt 1.
std::optional<SessionOrder> session_order(std::string_view name) {
    if (!name.ends_with(recording_suffix)) return std::nullopt;
    name.remove_suffix(recording_suffix.size());
    SessionOrder order;
    order.best = name.ends_with(best_mark);
    if (order.best) name.remove_suffix(best_mark.size());
    if (name.size() > stamp_length + 1 && name[stamp_length] == '-') {
        const std::string_view number = name.substr(stamp_length + 1);
        // The limit of four digits also keeps stol within its range.
        if (!all_digits(number) || number.size() > 4) return std::nullopt;
        order.attempt = std::stol(std::string(number));
        name = name.substr(0, stamp_length);
    }
    if (!is_stamp(name)) return std::nullopt;
    order.stamp = name;
    return order;
}

// The highest number of a session begun in the stamp's second, best or not,
// 0 for none: a later session takes a higher one, so that it sorts after
// them even once the rotation has removed some.
int latest_attempt(const fs::path& recordings, const std::string& stamp) {
    long latest = 0;
    std::error_code failed;
    // A folder that cannot be read yields no entries and so 0; the exclusive open in
    // new_recording_file still prevents a clash.
    for (const fs::directory_entry& entry : fs::directory_iterator(recordings, failed)) {
        const std::optional<SessionOrder> order = session_order(entry.path().filename().string());
        if (order && order->stamp == stamp) latest = std::max(latest, order->attempt);
    }
    return static_cast<int>(latest);
}

}  // namespace

std::string recording_stamp(const std::tm& local) {
    char text[64];
    // tm counts years from 1900 and months from 0, so 127 and 0 give "2027-01".
    std::snprintf(text, sizeof text, "%04d-%02d-%02d-%02d%02d%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

std::string recording_name(const std::string& stamp, int attempt) {
    std::string name = stamp;
    if (attempt > 1) name.append("-").append(std::to_string(attempt));
    return name.append(recording_suffix);
}

std::string best_recording_name(const std::string& name) {
    std::string_view stem = name;
    if (stem.ends_with(recording_suffix)) stem.remove_suffix(recording_suffix.size());
    return std::string(stem) + std::string(best_mark) + std::string(recording_suffix);
}

std::vector<std::string> recordings_to_remove(const std::vector<std::string>& names,
                                              std::size_t kept) {
    std::vector<std::pair<SessionOrder, std::string>> sessions;
    for (const std::string& name : names) {
        const std::optional<SessionOrder> order = session_order(name);
        if (order && !order->best) sessions.emplace_back(*order, name);
    }
    // Newest first. Attempts compare as numbers, so 10 is newer than 9, which text order would
    // turn round.
    std::sort(sessions.begin(), sessions.end(), [](const auto& a, const auto& b) {
        return std::tie(a.first.stamp, a.first.attempt) > std::tie(b.first.stamp, b.first.attempt);
    });
    std::vector<std::string> removed;
    // With 52 sessions and 50 kept, the two at the end, the oldest, are chosen; with 50 or fewer,
    // none.
    for (std::size_t i = kept; i < sessions.size(); ++i) removed.push_back(sessions[i].second);
    return removed;
}

fs::path new_recording_file(const fs::path& folder, const std::tm& local, std::string& error) {
    const fs::path recordings = folder / recordings_folder;
    // The assignment also clears any earlier text in error, so after a success it is empty.
    if (error = make_folders(recordings); !error.empty()) return {};
    const std::string stamp = recording_stamp(local);
    // With only "STAMP-best.rec" there, the latest is 1 and this session takes 2, although
    // "STAMP.rec" is free again.
    const int first = latest_attempt(recordings, stamp) + 1;
    for (int attempt = first; attempt <= most_attempts; ++attempt) {
        const fs::path path = recordings / recording_name(stamp, attempt);
        // O_EXCL makes finding and taking the name one step, so two games started together cannot
        // share a file; the loser gets EEXIST and tries the next number.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST) {
            error = failure("cannot make", path, errno);
            return {};
        }
    }
    error = "too many recordings begun in one second in " + recordings.string();
    return {};
}

std::string keep_recording(const fs::path& recording, bool new_best, std::size_t kept) {
    std::error_code failed;
    // Renamed before the folder is listed, so that the rotation sees the new best as one and does
    // not count it.
    if (new_best) {
        const fs::path best = recording.parent_path() / best_recording_name(recording.filename());
        fs::rename(recording, best, failed);
        if (failed) return "cannot rename " + recording.string() + ": " + failed.message();
    }
    // The whole list is gathered before anything is removed, so the folder does not change while
    // it is being read.
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(recording.parent_path(), failed))
        if (entry.is_regular_file(failed)) names.push_back(entry.path().filename());
    if (failed) return "cannot read " + recording.parent_path().string() + ": " + failed.message();
    for (const std::string& name : recordings_to_remove(names, kept)) {
        fs::remove(recording.parent_path() / name, failed);
        // Stops at the first failure. What is left over is chosen again after the next session, as
        // the list is made anew each time.
        if (failed) return "cannot remove " + name + ": " + failed.message();
    }
    return "";
}

}  // namespace updrift::folder
