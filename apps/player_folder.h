// The player's own folder: where the installed game runs, wherever it is
// started from. The game opens its pictures and "dats.qel" in the folder it
// runs in; the installed copies lie in a folder the player cannot write to.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace updrift::folder {

// The installed game's pictures and first record: data_from_program (the
// install's share/games/updrift, seen from its games/ folder) beside the
// folder that holds the program. Nothing when that folder does not hold the
// title picture, as for a program in a build folder.
std::optional<std::filesystem::path> installed_data_folder(
    const std::filesystem::path& program, const std::filesystem::path& data_from_program);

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

}  // namespace updrift::folder
