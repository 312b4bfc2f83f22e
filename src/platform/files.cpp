// Files on channel 1: one open at a time, text or binary.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/file_replace.h"
#include "platform/internal.h"
#include "platform/platform.h"

namespace updrift {

namespace {

constexpr char end_of_text = 0x1A;
// No record the game writes is longer than two short lines; reading stops
// here, so that a huge or endless file cannot use up the memory.
constexpr std::size_t text_input_limit = 64 * 1024;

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
    FileReplacement replacement;
};

FileChannel channel;

// The buffer of the binary file, of which one at most is open.
std::array<char, 64 * 1024> binary_buffer;

bool directory_exists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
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

// The first 1Ah counts as the end of a text file.
void cut_at_end_of_text(std::string& text) {
    const std::size_t end = text.find(end_of_text);
    if (end != std::string::npos) text.resize(end);
}

// Up to the limit, and up to the file's end of text.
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
    cut_at_end_of_text(channel.text);
    return true;
}

// Opens a file for reading without waiting on a FIFO; only a regular file
// is read, since a folder or a device never holds a record or a picture.
// The flag stays on: reads of a regular file never wait, whatever it says.
// A missing file is made, empty, when made_if_missing says so, and missing
// tells that the name led to no file. A file is looked for first, so that
// opening one that is there takes one call.
struct OpenedFile {
    int fd = -1;
    bool missing = false;
};

// The missing file is made only under a name that leads nowhere: never
// through a symbolic link, which would make a file wherever the link points.
// A link to nowhere stays a missing file, opened as none (fd -1).
OpenedFile make_missing_file(const std::string& name, int flags) {
    for (;;) {
        const int fd = ::open(name.c_str(), flags | O_CREAT | O_EXCL, 0666);
        if (fd >= 0 || errno != EEXIST) return {fd, fd >= 0};
        struct stat info;
        if (::lstat(name.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
            const int through = ::open(name.c_str(), flags);
            if (through >= 0 || errno != ENOENT) return {through, false};
            return {-1, true};
        }
        // Made by another program meanwhile: that file is opened.
        const int fd_now = ::open(name.c_str(), flags);
        if (fd_now >= 0 || errno != ENOENT) return {fd_now, false};
    }
}

OpenedFile open_for_reading(const std::string& name, bool made_if_missing,
                            const std::string& where) {
    constexpr int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    OpenedFile opened;
    opened.fd = ::open(name.c_str(), flags);
    if (opened.fd < 0 && errno == ENOENT && made_if_missing)
        opened = make_missing_file(name, flags);
    if (opened.fd < 0 && opened.missing) return opened;
    if (opened.fd < 0) stop_program(open_error_text(errno, name), where);
    if (!is_regular(opened.fd)) {
        ::close(opened.fd);
        stop_program("Path/File access error", where);
    }
    return opened;
}

bool is_disk_full(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

// The PC's error text for a replacement that failed.
const char* replace_error_text(const ReplaceStatus& status, const std::string& target) {
    switch (status.failure) {
    case ReplaceFailure::none: return "";
    case ReplaceFailure::open: return open_error_text(status.error, target);
    case ReplaceFailure::not_a_file: return "Path/File access error";
    case ReplaceFailure::write: break;
    }
    return is_disk_full(status.error) ? "Disk full" : "Device I/O error";
}

// A failed replacement stops the program; stop_program drops the
// temporary file, and the old file stays as it was.
void stop_unless_done(const ReplaceStatus& status, const std::string& where) {
    if (!status.ok()) stop_program(replace_error_text(status, channel.replacement.target), where);
}

void finish_text_output() {
    stop_unless_done(finish_replacing(channel.replacement, channel.written),
                     place("close_file", channel.name));
    abandon_file();
}

}  // namespace

std::string directory_of(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : name.substr(0, slash);
}

bool is_regular(int fd) {
    struct stat info;
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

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
    abandon_replacing(channel.replacement);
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
    channel.replacement.removes_stale_temp_files = true;
    stop_unless_done(start_replacing(channel.replacement, name), where);
    channel.mode = FileMode::text_output;
    channel.name = name;
}

bool read_items_being_replaced(std::string& text, float& number) {
    require_mode(FileMode::text_output, "read_items_being_replaced");
    std::string contents = contents_now(channel.replacement, text_input_limit);
    cut_at_end_of_text(contents);
    std::size_t pos = 0;
    TextItem item;
    if (!parse_text_item(contents, pos, item) || !parse_number_item(contents, pos, number))
        return false;
    text = item.text;
    return true;
}

void close_file_unwritten() {
    if (channel.mode == FileMode::text_output) abandon_file();
    else close_file();
}

std::string open_file_name() { return channel.name; }

bool open_binary(const std::string& name) {
    const std::string where = place("open_binary", name);
    refuse_if_open(where);
    const OpenedFile opened = open_for_reading(name, true, where);  // a missing file is made, empty
    channel.mode = FileMode::binary;
    channel.name = name;
    if (opened.fd < 0) return true;  // a link to nowhere: read as the empty file, with no file
    channel.file = ::fdopen(opened.fd, "rb");
    if (!channel.file) {
        ::close(opened.fd);
        channel = FileChannel{};
        stop_program("Device I/O error", where);
    }
    // A picture comes in with one read.
    std::setvbuf(channel.file, binary_buffer.data(), _IOFBF, binary_buffer.size());
    return opened.missing;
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
    const std::size_t got = channel.file ? std::fread(out, 1, count, channel.file) : 0;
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
