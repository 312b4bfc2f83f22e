// Files on channel 1: one open at a time, text or binary.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/internal.h"
#include "platform/platform.h"

namespace updrift {

namespace {

constexpr char end_of_text = 0x1A;

enum class FileMode { closed, text_input, text_output, binary };

struct FileChannel {
    FileMode mode = FileMode::closed;
    std::FILE* file = nullptr;
    std::string text;  // a text input file, up to its first 1Ah
    std::size_t text_pos = 0;
    std::string path;       // a text output file: the name it replaces ...
    std::string temp_path;  // ... and the file written until it is closed
};

FileChannel channel;

std::string directory_of(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : name.substr(0, slash);
}

bool directory_exists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The PC's error text for a failed open of name.
const char* open_error_text(int error, const std::string& name) {
    switch (error) {
    case ENOENT: return directory_exists(directory_of(name)) ? "File not found" : "Path not found";
    case ENOTDIR: return "Path not found";
    case EACCES:
    case EPERM:
    case EROFS: return "Permission denied";
    case ENAMETOOLONG: return "Bad file name";
    case ENOSPC:
    case EDQUOT: return "Disk full";
    case EISDIR: return "Path/File access error";
    default: return "Device I/O error";
    }
}

bool is_disk_full(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

void refuse_if_open(const char* where) {
    if (channel.mode != FileMode::closed) stop_program("File already open", where);
}

void require_mode(FileMode mode, const char* where) {
    if (channel.mode != mode) stop_program("Bad file mode", where);
}

void read_whole_text(std::FILE* file) {
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) channel.text.append(buffer, got);
    const std::size_t end = channel.text.find(end_of_text);
    if (end != std::string::npos) channel.text.resize(end);
}

void write_out(std::string_view bytes) {
    require_mode(FileMode::text_output, "write_text_line");
    if (std::fwrite(bytes.data(), 1, bytes.size(), channel.file) != bytes.size()) {
        const int error = errno;
        abandon_file();
        stop_program(is_disk_full(error) ? "Disk full" : "Device I/O error", "write_text_line");
    }
}

// Writes out a text output file and puts it in place of the old one: the
// old record stays whole until the new one is safely on the disk.
void finish_text_output() {
    const bool written = std::fflush(channel.file) == 0 && ::fsync(::fileno(channel.file)) == 0;
    int error = errno;
    const bool closed = std::fclose(channel.file) == 0;
    if (written && !closed) error = errno;
    channel.file = nullptr;
    if (!written || !closed) {
        abandon_file();
        stop_program(is_disk_full(error) ? "Disk full" : "Device I/O error", "close_file");
    }
    if (std::rename(channel.temp_path.c_str(), channel.path.c_str()) != 0) {
        error = errno;
        abandon_file();
        stop_program(open_error_text(error, channel.path), "close_file");
    }
    channel = FileChannel{};
}

}  // namespace

void abandon_file() {
    if (channel.file) std::fclose(channel.file);
    if (!channel.temp_path.empty()) std::remove(channel.temp_path.c_str());
    channel = FileChannel{};
}

void open_text_input(const std::string& name) {
    refuse_if_open("open_text_input");
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (!file) stop_program(open_error_text(errno, name), "open_text_input");
    channel.mode = FileMode::text_input;
    read_whole_text(file);
    std::fclose(file);
}

void open_text_output(const std::string& name) {
    refuse_if_open("open_text_output");
    std::string temp = name + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) stop_program(open_error_text(errno, name), "open_text_output");
    // The new file gets the old one's permissions, or the usual ones.
    struct stat old;
    mode_t mode = 0666;
    if (::stat(name.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }
    ::fchmod(fd, mode);
    channel.mode = FileMode::text_output;
    channel.file = ::fdopen(fd, "wb");
    channel.path = name;
    channel.temp_path = temp;
    if (!channel.file) {
        ::close(fd);
        abandon_file();
        stop_program("Device I/O error", "open_text_output");
    }
}

void open_binary(const std::string& name) {
    refuse_if_open("open_binary");
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (!file && errno == ENOENT) {  // a missing file is made, empty
        std::FILE* made = std::fopen(name.c_str(), "wb");
        if (made) std::fclose(made);
        file = std::fopen(name.c_str(), "rb");
    }
    if (!file) stop_program(open_error_text(errno, name), "open_binary");
    channel.mode = FileMode::binary;
    channel.file = file;
}

std::string read_text_item() {
    require_mode(FileMode::text_input, "read_text_item");
    TextItem item;
    if (!parse_text_item(channel.text, channel.text_pos, item))
        stop_program("Input past end of file", "read_text_item");
    return item.text;
}

float read_number_item() {
    require_mode(FileMode::text_input, "read_text_item");
    float value = 0;
    if (!parse_number_item(channel.text, channel.text_pos, value))
        stop_program("Input past end of file", "read_text_item");
    return value;
}

void write_text_line(std::string_view text) {
    write_out(text);
    write_out("\r\n");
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
