// Files on channel 1: one open at a time, text or binary.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "platform/internal.h"
#include "platform/platform.h"

namespace updrift {

namespace {

constexpr char end_of_text = 0x1A;
// No record the game writes is longer than two short lines; reading stops
// here, so that a huge or endless file cannot use up the memory.
constexpr std::size_t text_input_limit = 64 * 1024;
constexpr int link_hops_limit = 40;
constexpr char temp_pattern[] = ".XXXXXX";  // what mkstemp fills in
constexpr int lock_attempts = 500;          // 10 ms apart: 5 s at most
constexpr long lock_pause_ns = 10'000'000;

enum class FileMode { closed, text_input, text_output, binary };

struct FileChannel {
    FileMode mode = FileMode::closed;
    std::string name;           // as the game named it, for the stopping report
    std::FILE* file = nullptr;  // a binary file
    std::string text;           // a text input file, up to its first 1Ah
    std::size_t text_pos = 0;
    // A text output file: its lines are kept here and written out when it
    // is closed, to the file the name leads to (past symbolic links).
    std::string written;
    std::string target;
    int target_fd = -1;  // the existing file, opened for writing; -1 for a new one
    std::string temp_path;
    int temp_fd = -1;
};

FileChannel channel;

// The buffer of the binary file, of which one at most is open.
std::array<char, 64 * 1024> binary_buffer;

std::string directory_of(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : name.substr(0, slash);
}

std::string base_name_of(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

bool directory_exists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool is_disk_full(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

const char* write_error_text(int error) {
    return is_disk_full(error) ? "Disk full" : "Device I/O error";
}

// Where a file operation stopped: the operation and the file's name.
std::string place(const char* operation, const std::string& name) {
    if (name.empty()) return operation;
    return std::string(operation) + " (" + name + ")";
}

[[noreturn]] void stop_on(const char* error_text, const char* operation) {
    stop_program(error_text, place(operation, channel.name));
}

void refuse_if_open(const std::string& where) {
    if (channel.mode != FileMode::closed) stop_program("File already open", where);
}

void require_mode(FileMode mode, const char* operation) {
    if (channel.mode != mode) stop_program("Bad file mode", place(operation, channel.name));
}

bool is_regular(int fd) {
    struct stat info;
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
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

// ---- Reading ----

// Up to the limit, and up to the first 1Ah, which counts as the file's end.
bool read_text_prefix(int fd) {
    char buffer[4096];
    while (channel.text.size() < text_input_limit) {
        const std::size_t wanted = std::min(sizeof buffer, text_input_limit - channel.text.size());
        const ssize_t got = ::read(fd, buffer, wanted);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        channel.text.append(buffer, static_cast<std::size_t>(got));
    }
    const std::size_t end = channel.text.find(end_of_text);
    if (end != std::string::npos) channel.text.resize(end);
    return true;
}

// Opens a file for reading without waiting on a FIFO; only a regular file
// is read, since a folder or a device never holds a record or a picture.
// The flag stays on: reads of a regular file never wait, whatever it says.
// A missing file is made, empty, when made_if_missing says so, and made
// tells whether it was: a name that leads nowhere, not even to a link. A
// file is looked for first, so that opening one that is there takes one call.
struct OpenedFile {
    int fd = -1;
    bool made = false;
};

OpenedFile open_for_reading(const std::string& name, bool made_if_missing,
                            const std::string& where) {
    constexpr int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    OpenedFile opened;
    opened.fd = ::open(name.c_str(), flags);
    if (opened.fd < 0 && errno == ENOENT && made_if_missing) {
        struct stat info;
        opened.made = ::lstat(name.c_str(), &info) != 0 && errno == ENOENT;
        opened.fd = ::open(name.c_str(), flags | O_CREAT, 0666);
    }
    if (opened.fd < 0) stop_program(open_error_text(errno, name), where);
    if (!is_regular(opened.fd)) {
        ::close(opened.fd);
        stop_program("Path/File access error", where);
    }
    return opened;
}

// ---- Writing ----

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

void drop_temp_file() {
    close_fd(channel.temp_fd);
    if (!channel.temp_path.empty()) ::unlink(channel.temp_path.c_str());
    channel.temp_path.clear();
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

// Removes the temporary files of earlier saves that never finished: only
// regular files of this user with the name pattern, and none that a running
// game still holds locked.
void remove_stale_temp_files(const std::string& target) {
    const std::string base = base_name_of(target);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory_of(target), error)) {
        const std::string path = entry.path().string();
        if (!is_temp_name_of(entry.path().filename().string(), base)) continue;
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::geteuid())
            continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
        ::close(fd);
    }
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
bool lock_target() {
    for (int attempt = 0; attempt < lock_attempts; ++attempt) {
        if (::flock(channel.target_fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) return false;
            pause_briefly();
            continue;
        }
        if (same_file(channel.target_fd, channel.target)) return true;
        const int reopened = open_existing_for_writing(channel.target);
        if (reopened < 0 || !is_regular(reopened)) {
            if (reopened >= 0) ::close(reopened);
            return false;  // gone or changed: write to the file already open
        }
        ::close(channel.target_fd);
        channel.target_fd = reopened;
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

[[noreturn]] void stop_writing(int error) {
    const char* text = write_error_text(error);
    stop_on(text, "close_file");  // stop_program drops the temporary file
}

// Writes the temporary file out to the disk and renames it over target.
// False, with errno set, when the rename fails.
bool write_and_rename() {
    if (!write_all(channel.temp_fd, channel.written, 0) || ::fsync(channel.temp_fd) != 0)
        stop_writing(errno);
    if (::rename(channel.temp_path.c_str(), channel.target.c_str()) != 0) return false;
    channel.temp_path.clear();
    close_fd(channel.temp_fd);
    sync_directory(channel.target);
    return true;
}

// The old file's contents replaced where they are: the new bytes go over
// the old ones before the file is cut to their length, so a stop in
// between leaves the new two lines first. Room for a longer record is taken
// first, so that a full disk stops the save before the old record is touched.
void write_in_place(const struct stat& old) {
    const int fd = channel.target_fd;
    const off_t size = static_cast<off_t>(channel.written.size());
    if (size > old.st_size && ::fallocate(fd, 0, 0, size) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS)
        stop_writing(errno);
    if (!write_all(fd, channel.written, 0) || ::ftruncate(fd, size) != 0 || ::fsync(fd) != 0)
        stop_writing(errno);
}

// A save that could not make or rename a temporary file beside the old one
// (a folder the game cannot write, a mount point, a full folder) may still
// write the old file where it is.
bool can_write_in_place_after(int error) {
    switch (error) {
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

// The save of a file that exists: by a rename over it wherever the folder
// allows that without changing the file's owner, mode or links; otherwise,
// and when the rename is refused, in place.
void replace_existing_file() {
    if (lock_target()) remove_stale_temp_files(channel.target);
    struct stat old;
    if (::fstat(channel.target_fd, &old) != 0) stop_writing(errno);
    if (old.st_nlink == 1) {
        channel.temp_fd = make_temp_file(channel.target, channel.temp_path);
        if (channel.temp_fd >= 0 && copy_owner_and_mode(channel.temp_fd, old) && write_and_rename())
            return;
        const int error = errno;
        drop_temp_file();
        if (!can_write_in_place_after(error))
            stop_on(open_error_text(error, channel.target), "close_file");
    }
    write_in_place(old);
}

void finish_text_output() {
    if (channel.target_fd < 0) {  // a new file, made at open
        if (!write_and_rename()) stop_on(open_error_text(errno, channel.target), "close_file");
    } else {
        replace_existing_file();
    }
    abandon_file();
}

}  // namespace

const char* open_error_text(int error, const std::string& name) {
    switch (error) {
    case ENOENT: return directory_exists(directory_of(name)) ? "File not found" : "Path not found";
    case ENOTDIR:
    case ELOOP: return "Path not found";
    case EACCES:
    case EPERM:
    case EROFS:
    case EBUSY:
    case ETXTBSY: return "Permission denied";
    case ENAMETOOLONG: return "Bad file name";
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return "Disk full";
    case EMFILE:
    case ENFILE: return "Too many files";
    case EISDIR:
    case ENXIO:
    case ENODEV: return "Path/File access error";
    default: return "Device I/O error";
    }
}

void abandon_file() {
    if (channel.file) std::fclose(channel.file);
    close_fd(channel.target_fd);
    drop_temp_file();
    channel = FileChannel{};
}

void open_text_input(const std::string& name) {
    const std::string where = place("open_text_input", name);
    refuse_if_open(where);
    const int fd = open_for_reading(name, false, where).fd;
    channel.mode = FileMode::text_input;
    channel.name = name;
    const bool read = read_text_prefix(fd);
    ::close(fd);
    if (!read) stop_program("Device I/O error", where);
}

void open_text_output(const std::string& name) {
    const std::string where = place("open_text_output", name);
    refuse_if_open(where);
    ignore_file_size_signal();
    const std::string target = resolve_links(name);
    const int fd = open_existing_for_writing(target);
    if (fd < 0 && errno != ENOENT) stop_program(open_error_text(errno, target), where);
    if (fd >= 0 && !is_regular(fd)) {
        ::close(fd);
        stop_program("Path/File access error", where);
    }
    channel.mode = FileMode::text_output;
    channel.name = name;
    channel.target = target;
    channel.target_fd = fd;
    if (fd >= 0) return;
    // A new file is made beside, under a temporary name, with the usual
    // permissions, and gets its name when it is complete.
    channel.temp_fd = make_temp_file(target, channel.temp_path);
    if (channel.temp_fd < 0) stop_program(open_error_text(errno, target), where);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(channel.temp_fd, 0666 & ~mask);
}

bool open_binary(const std::string& name) {
    const std::string where = place("open_binary", name);
    refuse_if_open(where);
    const OpenedFile opened = open_for_reading(name, true, where);  // a missing file is made, empty
    channel.file = ::fdopen(opened.fd, "rb");
    if (!channel.file) {
        ::close(opened.fd);
        stop_program("Device I/O error", where);
    }
    // A picture comes in with one read.
    std::setvbuf(channel.file, binary_buffer.data(), _IOFBF, binary_buffer.size());
    channel.mode = FileMode::binary;
    channel.name = name;
    return opened.made;
}

std::string read_text_item() {
    require_mode(FileMode::text_input, "read_text_item");
    TextItem item;
    if (!parse_text_item(channel.text, channel.text_pos, item))
        stop_on("Input past end of file", "read_text_item");
    return item.text;
}

float read_number_item() {
    require_mode(FileMode::text_input, "read_text_item");
    float value = 0;
    if (!parse_number_item(channel.text, channel.text_pos, value))
        stop_on("Input past end of file", "read_text_item");
    return value;
}

void write_text_line(std::string_view text) {
    require_mode(FileMode::text_output, "write_text_line");
    channel.written += text;
    channel.written += "\r\n";
}

void write_text_line(float number) { write_text_line(number_text(number) + " "); }

void read_bytes(std::uint8_t* out, std::size_t count) {
    require_mode(FileMode::binary, "read_bytes");
    if (count == 0) return;
    const std::size_t got = std::fread(out, 1, count, channel.file);
    std::memset(out + got, 0, count - got);  // past the end, bytes read as 0
}

std::int16_t read_word() {
    std::uint8_t bytes[2];
    read_bytes(bytes, 2);
    return static_cast<std::int16_t>(bytes[0] | (bytes[1] << 8));
}

void close_file() {
    switch (channel.mode) {
    case FileMode::closed: return;
    case FileMode::text_output: finish_text_output(); return;
    default: abandon_file(); return;
    }
}

}  // namespace updrift
