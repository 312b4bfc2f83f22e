// Replacing a file so that a stop, a crash, a full disk or a second program
// saving at the same moment never leaves half of it behind: the new
// contents go to a temporary file beside the old one and are renamed over it
// once complete, past symbolic links, with the two programs taking turns.
// The game's record and the picture tool's output share it. It stops
// nothing itself: it says what failed, and each caller reports that in its
// own words (the game with the PC's error texts, the tool with the system's).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace updrift {

// Which step failed, with the system's error number where there is one.
enum class ReplaceFailure {
    none,
    open,        // the file or its temporary could not be opened, made or renamed
    not_a_file,  // the name leads to a folder, a FIFO or a device
    write,       // writing or flushing the new contents failed
};
struct ReplaceStatus {
    ReplaceFailure failure = ReplaceFailure::none;
    int error = 0;
    bool ok() const { return failure == ReplaceFailure::none; }
};

// A file being replaced, from the start to the finish or the abandon.
struct FileReplacement {
    std::string target;   // the file the name leads to, past symbolic links
    int target_fd = -1;   // the existing file, opened for writing; -1 for a new one
    bool locked = false;  // the turn of this program, held until the end
    std::string temp_path;
    int temp_fd = -1;
    // The game's record: temporary files that killed saves left beside it
    // are removed at the next save. A tool removes no file it did not make.
    bool removes_stale_temp_files = false;
};

// Opens what replacing the file that name leads to needs: that file when it
// exists, locked so that two programs saving it take turns, else a new
// temporary file beside it. A file with no write permission for anyone is
// refused as read-only (EACCES), for the superuser too.
ReplaceStatus start_replacing(FileReplacement& file, const std::string& name);
// What the file holds now, at most limit bytes: after start_replacing it is
// read under the lock, so it is what the last program to save it left. Empty
// for a new file or one that cannot be read.
std::string contents_now(const FileReplacement& file, std::size_t limit);
// Makes contents the file's whole contents, through the temporary file
// wherever the folder allows, else in place. On a failure the caller
// abandons the replacement, and the old file stays as it was.
ReplaceStatus finish_replacing(FileReplacement& file, std::string_view contents);
// Closes what is open and removes the temporary file: the old file, if any,
// stays as it was.
void abandon_replacing(FileReplacement& file);

// All three in one: contents become the whole file name leads to, or the
// file stays as it was.
ReplaceStatus replace_file(const std::string& name, std::string_view contents);

}  // namespace updrift
