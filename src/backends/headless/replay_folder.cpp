// The replay's own folder, made in the temporary folder and removed after.
#include "backends/headless/replay_folder.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "backends/headless/cores/recording_file.h"
#include "backends/headless/cores/sha256.h"

namespace updrift::headless {

namespace {

// The "x" in the mode makes fopen fail when the file already exists, so a caller must clear an old
// file away first.
bool write_whole_file(const std::filesystem::path& path, std::string_view bytes,
                      std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "wbx");
    bool good = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Buffered bytes may reach the disk only at fclose, so a full disk can show up here after
    // every fwrite succeeded.
    if (file && std::fclose(file) != 0) good = false;
    if (!good) error = "cannot write " + path.string() + ": " + std::strerror(errno);
    return good;
}

}  // namespace

// An empty path means make() created no folder. The error code overload reports a failed removal
// without throwing out of the destructor.
ReplayFolder::~ReplayFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// Each digest is taken from the same bytes that are written, so it describes the copy even if the
// source changes later. A missing picture gets the digest "missing" and no file.
bool ReplayFolder::copy_pictures(const std::filesystem::path& pictures,
                                 std::array<std::string, 4>& digests, std::string& error) {
    for (std::size_t i = 0; i < recorded_pictures.size(); ++i) {
        std::string bytes;
        bool missing = false;
        if (!read_picture_file(pictures / recorded_pictures[i], bytes, missing, error))
            return false;
        digests[i] = missing ? "missing" : sha256_hex(bytes);
        if (!missing && !write_whole_file(path_ / recorded_pictures[i], bytes, error)) return false;
    }
    return true;
}

bool ReplayFolder::make(const std::filesystem::path& pictures, std::string_view record,
                        std::array<std::string, 4>& digests, std::string& error) {
    std::error_code failure;
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(failure);
    std::string pattern = (temporary / "updrift-replay-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards. With
    // failure set it is not called, and the message comes from failure, not errno.
    if (failure || !::mkdtemp(pattern.data())) {
        error = "cannot make a folder for the replay: " +
                (failure ? failure.message() : std::string(std::strerror(errno)));
        return false;
    }
    // Set before anything is copied, so that the destructor also removes a folder left half filled
    // by a failed copy.
    path_ = pattern;
    return copy_pictures(pictures, digests, error) &&
           write_whole_file(path_ / "dats.qel", record, error);
}

bool ReplayFolder::start_again(std::string_view record, std::string& error) {
    std::error_code failure;
    // Paths are gathered first and removed after the walk, since a directory changed during
    // iteration may or may not show the change. The old "dats.qel" is among them, which lets
    // write_whole_file create it anew.
    std::vector<std::filesystem::path> left;
    for (const auto& entry : std::filesystem::directory_iterator(path_, failure))
        if (std::find(recorded_pictures.begin(), recorded_pictures.end(),
                      entry.path().filename().string()) == recorded_pictures.end())
            left.push_back(entry.path());
    for (const std::filesystem::path& path : left)
        if (!failure) std::filesystem::remove_all(path, failure);
    if (failure) {
        error = "cannot clear the replay's folder " + path_.string() + ": " + failure.message();
        return false;
    }
    return write_whole_file(path_ / "dats.qel", record, error);
}

FolderVisit::~FolderVisit() {
    if (previous_fd_ < 0) return;
    if (::fchdir(previous_fd_) != 0) std::perror("cannot go back to the folder before the replay");
    ::close(previous_fd_);
}

bool FolderVisit::enter(const std::filesystem::path& folder, std::string& error) {
    // An open descriptor leads back to the old folder even if that is renamed meanwhile.
    previous_fd_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (previous_fd_ >= 0 && ::chdir(folder.c_str()) == 0) return true;
    error = "cannot enter " + folder.string() + ": " + std::strerror(errno);
    return false;
}

}  // namespace updrift::headless
