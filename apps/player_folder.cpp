// The player's own folder.
#include "player_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace updrift::folder {

namespace fs = std::filesystem;

namespace {

// Works out the game's folders and fills the player's folder from the installed data.
// prepare_player_folder makes the folder, links the pictures and then copies the first record,
// stopping at the first failure; an empty text means success. Entries already there are kept,
// stale links aside, so a later run adds only what is lacking.
constexpr std::array<const char*, 4> picture_files = {"title.efx", "main.efx", "high.efx",
                                                      "sprites.efx"};
constexpr const char* record_file = "dats.qel";
constexpr const char* installed_data_tail = "share/games/updrift";

// Looks at the entry itself, not at what a link leads to, so a dangling link counts as there. So
// does an entry that cannot be examined, which is then left alone.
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
        // For "/a/b" this tries "/", "/a" and "/a/b". EEXIST also comes for a plain file of that
        // name, hence the folder test after the loop.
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
    // The leading slash makes the tail match whole folder names: "/opt/share/games/updrift"
    // matches, "/opt/myshare/games/updrift" does not.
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
    // If the removal fails, the entry is still found below and stays as it is.
    if (is_stale_installed_link(entry)) fs::remove(entry, error);
    if (has_entry(entry)) return "";
    // EEXIST here means that something else made the entry since the test above, and that one is
    // kept.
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
    const fs::path partial = folder / ".dats.qel.first";
    // Clears what an interrupted run may have left; copy_file without options fails when its
    // target exists.
    fs::remove(partial, error);
    if (!fs::copy_file(installed, partial, error))
        return failure("cannot copy to", partial, error.value());
    // The installed file may be read-only and its mode may come along with the copy; 0644 lets the
    // owner write the record.
    fs::permissions(partial,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                        fs::perms::others_read,
                    error);
    // link fails when the name is taken, where a rename would replace the record.
    const bool linked = ::link(partial.c_str(), record.c_str()) == 0 || errno == EEXIST;
    // Saved now because the removal below can change errno.
    const int link_error = errno;
    fs::remove(partial, error);
    return linked ? "" : failure("cannot make", record, link_error);
}

}  // namespace

std::optional<fs::path> installed_data_folder(const fs::path& program,
                                              const fs::path& data_from_program) {
    // Worked out on the text alone: "/usr/games/updrift" with "../share/games/updrift" gives
    // "/usr/share/games/updrift".
    const fs::path data = (program.parent_path() / data_from_program).lexically_normal();
    std::error_code error;
    if (!fs::exists(data / picture_files[0], error)) return std::nullopt;
    return data;
}

namespace {

// The game's folder in an XDG base folder: xdg_home when it is absolute, or
// else the home folder's fallback.
fs::path xdg_folder(const char* xdg_home, const char* home, const fs::path& fallback) {
    if (xdg_home && fs::path(xdg_home).is_absolute()) return fs::path(xdg_home) / "updrift";
    std::string home_folder = home ? home : "";
    // Only an unset or empty home is looked up in the password database. A relative one is not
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
