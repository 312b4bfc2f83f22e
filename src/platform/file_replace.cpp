// Replacing a file through a temporary one renamed over it, past symbolic
// links, under a lock; in place where the folder allows no other way.
#include "platform/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>

#include "platform/internal.h"

namespace updrift {

namespace {

constexpr int link_hops_limit = 40;
constexpr char temp_pattern[] = ".XXXXXX";  // what mkstemp fills in
constexpr int lock_attempts = 500;          // 10 ms apart: 5 s at most
constexpr long lock_pause_ns = 10'000'000;

std::string base_name_of(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// A file-size limit must give "Disk full", not end the process: with the
// signal ignored, the write that passes the limit fails with EFBIG instead.
void ignore_file_size_signal() { std::signal(SIGXFSZ, SIG_IGN); }

void pause_briefly() {
    const timespec pause{0, lock_pause_ns};
    ::nanosleep(&pause, nullptr);
}

bool write_all(int fd, std::string_view bytes, off_t offset) {
    while (!bytes.empty()) {
        const ssize_t done = ::pwrite(fd, bytes.data(), bytes.size(), offset);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            if (done == 0) errno = ENOSPC;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(done));
        offset += done;
    }
    return true;
}

// Makes sure the rename itself is on the disk, so that a power loss cannot
// bring the old record back. A folder that cannot be synced is left as it is.
void sync_directory(const std::string& file) {
    const int fd = ::open(directory_of(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The file a name leads to, with symbolic links followed: writing through a
// link changes the file it points to, and the link stays a link.
std::string resolve_links(const std::string& name) {
    std::string path = name;
    for (int hop = 0; hop < link_hops_limit; ++hop) {
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        std::string link(4096, '\0');
        const ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
        if (length < 0 || static_cast<std::size_t>(length) >= link.size()) return path;
        link.resize(static_cast<std::size_t>(length));
        path = link.front() == '/' ? link : directory_of(path) + "/" + link;
    }
    return path;  // a loop of links: opening it reports the loop
}

// Opens a new temporary file beside target, locked so that no other game
// takes it for a stale one; -1 with errno set when the folder allows none.
int make_temp_file(const std::string& target, std::string& temp_path) {
    temp_path = target + temp_pattern;
    const int fd = ::mkostemp(temp_path.data(), O_CLOEXEC);
    if (fd < 0) {
        temp_path.clear();
        return -1;
    }
    ::flock(fd, LOCK_EX | LOCK_NB);
    return fd;
}

void drop_temp_file(FileReplacement& file) {
    close_fd(file.temp_fd);
    if (!file.temp_path.empty()) ::unlink(file.temp_path.c_str());
    file.temp_path.clear();
}

// "dats.qel.XXXXXX" for a file "dats.qel": what make_temp_file leaves
// behind when the game is killed before the rename.
bool is_temp_name_of(const std::string& candidate, const std::string& base) {
    const std::size_t fill = sizeof temp_pattern - 2;
    if (candidate.size() != base.size() + 1 + fill ||
        candidate.compare(0, base.size(), base) != 0 || candidate[base.size()] != '.')
        return false;
    for (std::size_t i = base.size() + 1; i < candidate.size(); ++i) {
        const char c = candidate[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// Only a regular file of this user, and none that a running game still holds
// locked.
void remove_if_stale(const std::string& path) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        return;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
    ::close(fd);
}

// Removes the temporary files of earlier saves that never finished: those
// with the name pattern, as remove_if_stale allows. The folder is read with
// the C library's calls rather than <filesystem>, whose library code the web
// page would otherwise carry.
void remove_stale_temp_files(const std::string& target) {
    const std::string base = base_name_of(target);
    const std::string folder = directory_of(target);
    DIR* const listing = ::opendir(folder.c_str());
    if (!listing) return;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (is_temp_name_of(name, base))
            remove_if_stale(folder == "/" ? "/" + name : folder + "/" + name);
    }
    ::closedir(listing);
}

bool same_file(int fd, const std::string& path) {
    struct stat open_file, named;
    return ::fstat(fd, &open_file) == 0 && ::stat(path.c_str(), &named) == 0 &&
           open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

int open_existing_for_writing(const std::string& target) {
    return ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// Two games saving at once take turns. A save that replaced the file while
// this one waited leaves a lock on the old file, so the lock is taken again
// on the file now under the name. False when no lock could be had in time
// (a game stopped in the middle of a save); the save then goes ahead.
bool lock_target(FileReplacement& file) {
    for (int attempt = 0; attempt < lock_attempts; ++attempt) {
        if (::flock(file.target_fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) return false;
            pause_briefly();
            continue;
        }
        if (same_file(file.target_fd, file.target)) return true;
        const int reopened = open_existing_for_writing(file.target);
        if (reopened < 0 || !is_regular(reopened)) {
            if (reopened >= 0) ::close(reopened);
            return false;  // gone or changed: write to the file already open
        }
        ::close(file.target_fd);
        file.target_fd = reopened;
    }
    return false;
}

// The temporary file takes the old file's owner, group and mode; false
// when it cannot, and then the old file is written in place.
bool copy_owner_and_mode(int temp_fd, const struct stat& old) {
    struct stat made;
    if (::fstat(temp_fd, &made) != 0) return false;
    if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
        ::fchown(temp_fd, old.st_uid, old.st_gid) != 0)
        return false;
    return ::fchmod(temp_fd, old.st_mode & 07777) == 0;
}

ReplaceStatus failed(ReplaceFailure failure, int error) { return {failure, error}; }

// Writes the temporary file out to the disk and renames it over target.
ReplaceStatus write_and_rename(FileReplacement& file, std::string_view contents) {
    if (!write_all(file.temp_fd, contents, 0) || ::fsync(file.temp_fd) != 0)
        return failed(ReplaceFailure::write, errno);
    if (::rename(file.temp_path.c_str(), file.target.c_str()) != 0)
        return failed(ReplaceFailure::open, errno);
    file.temp_path.clear();
    close_fd(file.temp_fd);
    sync_directory(file.target);
    return {};
}

// The old file's contents replaced where they are: the new bytes go over
// the old ones before the file is cut to their length, so a stop in
// between leaves the new contents first. Room for longer contents is taken
// first, so that a full disk stops the save before the old file is touched.
ReplaceStatus write_in_place(const FileReplacement& file, std::string_view contents,
                             const struct stat& old) {
    const int fd = file.target_fd;
    const off_t size = static_cast<off_t>(contents.size());
    if (size > old.st_size && ::fallocate(fd, 0, 0, size) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS)
        return failed(ReplaceFailure::write, errno);
    if (!write_all(fd, contents, 0) || ::ftruncate(fd, size) != 0 || ::fsync(fd) != 0)
        return failed(ReplaceFailure::write, errno);
    return {};
}

// A save that could not make or rename a temporary file beside the old one
// (a folder the program cannot write, a mount point, a full folder) may
// still write the old file where it is.
bool can_write_in_place_after(const ReplaceStatus& status) {
    if (status.failure != ReplaceFailure::open) return false;
    switch (status.error) {
    case EACCES:
    case EPERM:
    case EROFS:
    case EBUSY:
    case EXDEV:
    case ENOSPC:
    case EDQUOT:
    case EMLINK:
    case ENAMETOOLONG: return true;
    default: return false;
    }
}

// A temporary file beside target with the old file's owner, mode and
// contents, renamed over it.
ReplaceStatus replace_through_temp_file(FileReplacement& file, std::string_view contents,
                                        const struct stat& old) {
    file.temp_fd = make_temp_file(file.target, file.temp_path);
    if (file.temp_fd < 0) return failed(ReplaceFailure::open, errno);
    if (!copy_owner_and_mode(file.temp_fd, old)) return failed(ReplaceFailure::open, EPERM);
    return write_and_rename(file, contents);
}

// The save of a file that exists: by a rename over it wherever the folder
// allows that without changing the file's owner, mode or links; otherwise,
// and when the rename is refused, in place.
ReplaceStatus replace_existing_file(FileReplacement& file, std::string_view contents) {
    if (file.locked && file.removes_stale_temp_files) remove_stale_temp_files(file.target);
    struct stat old;
    if (::fstat(file.target_fd, &old) != 0) return failed(ReplaceFailure::write, errno);
    if (old.st_nlink == 1) {
        const ReplaceStatus status = replace_through_temp_file(file, contents, old);
        if (status.ok()) return status;
        drop_temp_file(file);
        if (!can_write_in_place_after(status)) return status;
    }
    return write_in_place(file, contents, old);
}

// Nobody may write a file without a write permission bit, whoever runs the
// program: so the superuser, too, keeps a file that was made read-only.
bool has_no_write_bit(int fd) {
    struct stat info;
    return ::fstat(fd, &info) == 0 && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

ReplaceStatus open_existing_target(FileReplacement& file, int fd) {
    file.target_fd = fd;
    if (!is_regular(fd)) return failed(ReplaceFailure::not_a_file, 0);
    file.locked = lock_target(file);
    if (has_no_write_bit(file.target_fd)) return failed(ReplaceFailure::open, EACCES);
    return {};
}

// A new file is made beside, under a temporary name, with the usual
// permissions, and gets its name when it is complete.
ReplaceStatus open_new_target(FileReplacement& file) {
    file.temp_fd = make_temp_file(file.target, file.temp_path);
    if (file.temp_fd < 0) return failed(ReplaceFailure::open, errno);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(file.temp_fd, 0666 & ~mask);
    return {};
}

}  // namespace

ReplaceStatus start_replacing(FileReplacement& file, const std::string& name) {
    ignore_file_size_signal();
    file.target = resolve_links(name);
    const int fd = open_existing_for_writing(file.target);
    if (fd >= 0) return open_existing_target(file, fd);
    if (errno != ENOENT) return failed(ReplaceFailure::open, errno);
    return open_new_target(file);
}

std::string contents_now(const FileReplacement& file, std::size_t limit) {
    if (file.target_fd < 0) return "";
    const int fd = ::open(file.target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return "";
    std::string contents;
    if (is_regular(fd) && same_file(fd, file.target)) {
        char buffer[4096];
        while (contents.size() < limit) {
            const ssize_t got =
                ::read(fd, buffer, std::min(sizeof buffer, limit - contents.size()));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            contents.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    return contents;
}

ReplaceStatus finish_replacing(FileReplacement& file, std::string_view contents) {
    if (file.target_fd >= 0) return replace_existing_file(file, contents);
    return write_and_rename(file, contents);  // a new file, made at the start
}

void abandon_replacing(FileReplacement& file) {
    close_fd(file.target_fd);
    file.locked = false;
    drop_temp_file(file);
}

ReplaceStatus replace_file(const std::string& name, std::string_view contents) {
    FileReplacement file;
    ReplaceStatus status = start_replacing(file, name);
    if (status.ok()) status = finish_replacing(file, contents);
    abandon_replacing(file);
    return status;
}

}  // namespace updrift
