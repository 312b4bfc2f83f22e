#include "host/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/escaped_text.h"
#include "host/host.h"

namespace updrift {

namespace {

constexpr int output_flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC;
constexpr mode_t output_mode = 0666;  // less the umask, as fopen makes files

// An open for writing that would wait for a FIFO's reader fails with ENXIO
// instead; only then does the program say that it waits.
int open_without_hanging(const std::string& path, std::string_view what) {
    const int fd = ::open(path.c_str(), output_flags | O_NONBLOCK, output_mode);
    if (fd >= 0 || errno != ENXIO) return fd;
    std::fprintf(stderr,
                 "%s: the %.*s %s is a FIFO that nobody reads yet; waiting for its reader\n",
                 program_name().c_str(), static_cast<int>(what.size()), what.data(),
                 escaped_text(path).c_str());
    int waited;
    do {
        waited = ::open(path.c_str(), output_flags, output_mode);
    } while (waited < 0 && errno == EINTR);
    return waited;
}

}  // namespace

std::FILE* open_output_file(const std::string& path, std::string_view what, std::string& error) {
    if (path == "-") return stdout;
    const int fd = open_without_hanging(path, what);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    // Writes wait for a slow reader, as an ordinary open's would.
    const int flags = ::fcntl(fd, F_GETFL);
    std::FILE* file =
        flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ? nullptr : ::fdopen(fd, "wb");
    if (!file) {
        error = std::strerror(errno);
        ::close(fd);
    }
    return file;
}

bool reader_went_away(int error_number) { return error_number == EPIPE; }

void report_reader_gone(std::string_view what, std::string_view then) {
    std::fprintf(stderr, "%s: the %.*s's reader went away; %.*s\n", program_name().c_str(),
                 static_cast<int>(what.size()), what.data(), static_cast<int>(then.size()),
                 then.data());
}

}  // namespace updrift
