// The player's own folder: where the installed game runs, wherever it is
// started from. The game opens its pictures and "dats.qel" in the folder it
// runs in; the installed copies lie in a folder the player cannot write to.
#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace updrift::folder {

// The installed game's pictures and first record: data_from_program (the
// install's share/games/updrift, seen from its games/ folder) beside the
// folder that holds the program. Nothing when that folder does not hold the
// title picture, as for a program in a build folder.
std::optional<std::filesystem::path> installed_data_folder(
    const std::filesystem::path& program, const std::filesystem::path& data_from_program);
// The same for the running program (/proc/self/exe).
std::optional<std::filesystem::path> running_programs_data_folder(
    const std::filesystem::path& data_from_program);

// $XDG_DATA_HOME/updrift, or HOME/.local/share/updrift when XDG_DATA_HOME is
// unset, empty or not absolute. Either may be null; without HOME the user's
// home from the password database. Empty when there is no home either.
std::filesystem::path player_folder(const char* xdg_data_home, const char* home);
// $XDG_CACHE_HOME/updrift, or HOME/.cache/updrift, on the same terms.
std::filesystem::path cache_folder(const char* xdg_cache_home, const char* home);

// Makes each missing folder down to folder, mode 0700; gives "" or what failed.
std::string make_folders(const std::filesystem::path& folder);

// Makes the folder (and those above it, mode 0700) and fills in what it
// lacks: each missing picture as a link to the installed one, so that an
// upgrade of the game updates it, and a copy of the first "dats.qel". A
// file of the player's is never replaced or removed; the one exception is a
// link to an installed picture that no longer exists (an earlier install,
// since removed or moved), which is pointed at this one. Gives "" or what
// failed.
std::string prepare_player_folder(const std::filesystem::path& folder,
                                  const std::filesystem::path& data_folder);

// Every session is recorded into recordings/ in the folder the game plays
// in, one file each, named by the local date and time it began:
// "2027-01-02-221530.rec", "2027-01-02-221530-2.rec" for a second one in the
// same second, and "-best" before ".rec" for a session that set a new best.
inline constexpr const char* recordings_folder = "recordings";
// The newest sessions kept; those that set a new best are kept besides.
inline constexpr std::size_t kept_recordings = 50;

// "2027-01-02-221530".
std::string recording_stamp(const std::tm& local);
// The name for the attempt-th session that began in the stamp's second,
// from 1 on: "STAMP.rec", then "STAMP-2.rec", ...
std::string recording_name(const std::string& stamp, int attempt);
// The name of a recording once its session set a new best.
std::string best_recording_name(const std::string& name);

// Of the names in a recordings folder, those to remove so that the kept
// newest sessions remain, and every one that set a new best. Names that are
// no session's recording (the player's own files) are never chosen.
std::vector<std::string> recordings_to_remove(const std::vector<std::string>& names,
                                              std::size_t kept);

// Makes the recordings folder in folder and in it an empty file of a name no
// other session has, for a session that begins at local; gives its path, or
// "" with error set.
std::filesystem::path new_recording_file(const std::filesystem::path& folder, const std::tm& local,
                                         std::string& error);
// After a session: marks its recording when it set a new best, then removes
// the recordings rotation lets go; gives "" or what failed.
std::string keep_recording(const std::filesystem::path& recording, bool new_best, std::size_t kept);

}  // namespace updrift::folder
