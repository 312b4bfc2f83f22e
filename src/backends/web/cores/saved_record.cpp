/*
 * Keeps two copies of a record file in step, holding in memory the bytes last known to be in the
 * saved copy. restore_or_seed() comes first: it loads those bytes and overwrites the game's file
 * with them or, when the saved copy can't be read, goes on to save_if_changed(), which copies the
 * other way. Later calls of save_if_changed() compare the game's file with the held bytes and
 * write only on a difference.
 */
#include "backends/web/cores/saved_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

// Plain POSIX calls rather than streams: the page's program carries no
// stream or locale machinery, which would weigh more than the game itself.
namespace updrift::web {

namespace {

bool read_file(const std::string& path, std::string& bytes) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    bytes.clear();
    char chunk[4096];
    ssize_t got = 0;
    while ((got = read(fd, chunk, sizeof chunk)) != 0) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        bytes.append(chunk, std::size_t(got));
    }
    close(fd);
    // Zero means the end was reached; after an error got is negative and bytes may hold only the
    // first part of the file.
    return got == 0;
}

bool write_all(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        // write() may take fewer bytes than asked, so the next pass goes on from done.
        const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += std::size_t(written);
    }
    return true;
}

bool write_file(const std::string& path, const std::string& bytes, std::string& error) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok = fd >= 0 && write_all(fd, bytes);
    // close() can report a write error that write() did not, so its failure counts too.
    if (fd >= 0 && close(fd) != 0) ok = false;
    if (ok) return true;
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
}

bool modification_time(const std::string& path, timespec& time) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return false;
    time = status.st_mtim;
    return true;
}

bool later(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// The browser's store takes only files whose modification time has changed,
// so each save moves it on, even when the clock stands still or goes back.
void move_time_on(const std::string& path, const timespec& before) {
    timespec now{};
    if (!modification_time(path, now) || later(now, before)) return;
    // A whole second, so the change shows even where times are kept in seconds.
    const timespec moved{before.tv_sec + 1, before.tv_nsec};
    const timespec times[2] = {moved, moved};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

}  // namespace

SavedRecord::SavedRecord(std::string game_path, std::string saved_path)
    : game_path_(std::move(game_path)), saved_path_(std::move(saved_path)) {}

SavedRecord::Outcome SavedRecord::restore_or_seed(std::string& error) {
    if (read_file(saved_path_, saved_bytes_)) {
        return write_file(game_path_, saved_bytes_, error) ? Outcome::unchanged : Outcome::failed;
    }
    // A read that failed midway may have left bytes here. Emptied, they make a game file with any
    // content count as changed.
    saved_bytes_.clear();
    return save_if_changed(error);
}

SavedRecord::Outcome SavedRecord::save_if_changed(std::string& error) {
    std::string bytes;
    if (!read_file(game_path_, bytes)) return Outcome::unchanged;  // the game reports it missing
    if (bytes == saved_bytes_) return Outcome::unchanged;
    // Taken before the write, which sets a new time of its own.
    timespec before{};
    const bool had_file = modification_time(saved_path_, before);
    if (!write_file(saved_path_, bytes, error)) return Outcome::failed;
    if (had_file) move_time_on(saved_path_, before);
    // Only after the write succeeded: after a failure the record still differs, and the next call
    // tries again.
    saved_bytes_ = std::move(bytes);
    return Outcome::stored;
}

}  // namespace updrift::web
