// Replacing a file so that a stop, a crash, a full disk or a second game
// saving at the same moment never leaves half a record behind: the new
// contents go to a temporary file beside the old one and are renamed over it
// once complete, past symbolic links, with the two games taking turns.
#pragma once

#include <string>
#include <string_view>

namespace updrift {

// A file being replaced. Channel 1 holds it from the open to the close, so
// that a stop in between finds what to close and what to remove.
struct FileReplacement {
    std::string target;  // the file the name leads to, past symbolic links
    int target_fd = -1;  // the existing file, opened for writing; -1 for a new one
    std::string temp_path;
    int temp_fd = -1;
};

// Opens what replacing the file that name leads to needs: that file when it
// exists, else a new temporary file beside it. A refusal stops the program,
// reported at where.
void start_replacing(FileReplacement& file, const std::string& name, const std::string& where);
// Makes contents the file's whole contents, through the temporary file
// wherever the folder allows, else in place. A refusal stops the program,
// reported at where.
void finish_replacing(FileReplacement& file, std::string_view contents, const std::string& where);
// Closes what is open and removes the temporary file: the old file, if any,
// stays as it was.
void abandon_replacing(FileReplacement& file);

}  // namespace updrift
