// A folder of its own for a replay: copies of the pictures it plays with and
// the record its recording began with, so that a replay never writes the
// player's "dats.qel". Removed with the object.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace updrift::headless {

class ReplayFolder {
public:
    ReplayFolder() = default;
    ~ReplayFolder();
    ReplayFolder(const ReplayFolder&) = delete;
    ReplayFolder& operator=(const ReplayFolder&) = delete;
    // Makes the folder in the system's temporary folder with copies of the
    // pictures in pictures (those it has) and record as "dats.qel"; the
    // copies' digests go to digests. False with error set.
    bool make(const std::filesystem::path& pictures, std::string_view record,
              std::array<std::string, 4>& digests, std::string& error);
    // The folder kept for another replay: everything but the pictures'
    // copies removed, whatever the last replay left, and record written
    // as "dats.qel" again. False with error set.
    bool start_again(std::string_view record, std::string& error);
    const std::filesystem::path& path() const { return path_; }

private:
    bool copy_pictures(const std::filesystem::path& pictures, std::array<std::string, 4>& digests,
                       std::string& error);
    std::filesystem::path path_;
};

// Moves into a folder and back out to the one before when it goes.
class FolderVisit {
public:
    FolderVisit() = default;
    ~FolderVisit();
    FolderVisit(const FolderVisit&) = delete;
    FolderVisit& operator=(const FolderVisit&) = delete;
    bool enter(const std::filesystem::path& folder, std::string& error);

private:
    int previous_fd_ = -1;
};

}  // namespace updrift::headless
