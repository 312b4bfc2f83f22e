// updrift-efx: the picture tool. Shows .efx pictures through the game's own
// loader, makes .efx pictures from PNGs, and says whether the game accepts a
// file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "backends/headless/headless.h"
#include "host/escaped_text.h"
#include "host/host.h"
#include "options.h"
#include "picture/picture.h"
#include "platform/file_replace.h"
#include "platform/platform.h"
#include "tooling/efx_encode.h"
#include "tooling/screen_png.h"

namespace {

namespace cli = updrift::cli;

const cli::Program program = {
    "updrift-efx",
    "decode FILE OUT.png   show FILE as the game does, save the screen\n"
    "       updrift-efx encode IN.png OUT.efx make a picture the game accepts\n"
    "       updrift-efx check FILE            say whether the game accepts FILE",
    "FILE is opened by exactly the name given. encode takes a PNG of at most\n"
    "320 x 200 pixels with at most 256 colours: an indexed PNG keeps its colour\n"
    "numbers; grey and RGB(A) PNGs, all opaque, get colour numbers in the order\n"
    "the colours first appear. The game uses colour 15 for text, 255 for danger\n"
    "and 0 and 1 as empty space.\n",
    3};

// ---- Running the game's loader ----

struct LoadResult {
    bool accepted = false;
    std::string verdict;  // "refused: ..." or "stopped: ..." when not accepted
};

std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(
            line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

// What the game showed before it ended: a stop names its error, a refusal
// prints its message.
std::string verdict_from_trace() {
    std::string printed;
    for (const std::string& line : updrift::headless::trace_lines()) {
        const std::vector<std::string> fields = split_tabs(line);
        if (fields.size() >= 3 && fields[1] == "stop") return "stopped: " + fields[2];
        if (fields.size() >= 5 && fields[1] == "print" && printed.empty()) printed = fields[4];
    }
    if (printed.empty()) return "ended without a message";
    return "refused: " + printed;
}

// The loader adds ".efx" to a name without a "."; a "." path component in
// front of the file keeps the name the user gave.
std::string loader_name(const std::filesystem::path& path) {
    const std::string name = path.string();
    if (name.find('.') != std::string::npos) return name;
    return (path.parent_path() / "." / path.filename()).string();
}

// The tool gives the verdict itself, so the game's own report stays off stderr.
LoadResult run_loader(const std::filesystem::path& path) {
    updrift::headless::start({});
    updrift::set_reports_on_stderr(false);
    try {
        updrift::load_image(loader_name(path));
    } catch (const updrift::ProgramExit&) {
        return {false, verdict_from_trace()};
    }
    return {true, ""};
}

// ---- Input files ----

// An input that cannot be read ends the tool as a bad command line does:
// nothing was done.
constexpr int unreadable_input_status = 2;
// No PNG of a 320 x 200 picture comes near this; reading stops here.
constexpr std::size_t largest_input_bytes = 64u << 20;

bool report_unreadable(const std::string& name, const std::string& why) {
    std::cerr << "updrift-efx: " << updrift::escaped_text(name) << ": cannot read: " << why << "\n";
    return false;
}

// Opens name for reading, without waiting on a FIFO; only a regular file is
// taken. With bytes, reads the whole file into it. The loader itself makes
// a missing file, so a missing file never reaches it.
bool read_input(const std::string& name, std::string* bytes) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return report_unreadable(name, errno == ENOENT ? "no such file" : std::strerror(errno));
    struct stat info;
    std::string why;
    if (::fstat(fd, &info) != 0) why = std::strerror(errno);
    else if (S_ISDIR(info.st_mode)) why = "it is a folder";
    else if (!S_ISREG(info.st_mode)) why = "not a regular file";
    else if (info.st_size > static_cast<off_t>(largest_input_bytes))
        why = "larger than any picture";
    char buffer[65536];
    while (why.empty() && bytes) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) why = std::strerror(errno);
        if (got <= 0) break;
        bytes->append(buffer, static_cast<std::size_t>(got));
        if (bytes->size() > largest_input_bytes) why = "larger than any picture";
    }
    ::close(fd);
    return why.empty() || report_unreadable(name, why);
}

// ---- The commands ----

int decode_command(const std::string& name, const std::string& png_name) {
    if (!read_input(name, nullptr)) return unreadable_input_status;
    const LoadResult result = run_loader(name);
    if (!result.accepted) {
        std::cerr << "updrift-efx: " << updrift::escaped_text(name) << ": " << result.verdict
                  << "\n";
        return 1;
    }
    std::string error;
    if (!updrift::write_screen_png(png_name, updrift::display, error)) {
        std::cerr << "updrift-efx: cannot write " << updrift::escaped_text(png_name) << ": "
                  << error << "\n";
        return 1;
    }
    return 0;
}

int check_command(const std::string& name) {
    if (!read_input(name, nullptr)) return unreadable_input_status;
    const LoadResult result = run_loader(name);
    std::cout << updrift::escaped_text(name) << ": "
              << (result.accepted ? "accepted" : result.verdict) << "\n";
    return result.accepted ? 0 : 1;
}

// The output is replaced as the game replaces its record: a temporary file
// beside it, renamed over it once whole, past symbolic links; a read-only
// file is refused. On any failure the old file, or link, stays as it was.
bool write_output(const std::string& name, const std::string& bytes, std::string& error) {
    const updrift::ReplaceStatus status = updrift::replace_file(name, bytes);
    if (status.failure == updrift::ReplaceFailure::not_a_file) error = "not a regular file";
    else if (!status.ok()) error = std::strerror(status.error);
    return status.ok();
}

int encode_command(const std::string& png_name, const std::string& name) {
    std::string png_bytes;
    if (!read_input(png_name, &png_bytes)) return unreadable_input_status;
    updrift::efx::PngPicture picture;
    if (!updrift::efx::read_png(png_bytes, picture)) {
        std::cerr << "updrift-efx: " << updrift::escaped_text(png_name) << ": " << picture.error
                  << "\n";
        return 1;
    }
    if (picture.transparency_dropped)
        std::cerr << "updrift-efx: " << updrift::escaped_text(png_name)
                  << ": transparency dropped; the game shows every colour opaque\n";
    std::string efx_bytes, error;
    if (!updrift::efx::encode_efx(picture, efx_bytes, error) ||
        !write_output(name, efx_bytes, error)) {
        std::cerr << "updrift-efx: cannot write " << updrift::escaped_text(name) << ": " << error
                  << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that goes away makes a write fail, which the tool reports.
    std::signal(SIGPIPE, SIG_IGN);
    updrift::set_program_name(program.name);
    const std::vector<std::string> args = cli::parse_or_exit(program, {}, argc, argv);
    const std::string command = args.empty() ? "" : args[0];
    if (args.size() == 3 && command == "decode") return decode_command(args[1], args[2]);
    if (args.size() == 3 && command == "encode") return encode_command(args[1], args[2]);
    if (args.size() == 2 && command == "check") return check_command(args[1]);
    if (command == "decode" || command == "encode" || command == "check")
        cli::refuse(program, {}, "wrong number of files for " + command);
    cli::refuse(program, {},
                command.empty() ? "no command given"
                                : "unknown command '" + updrift::escaped_text(command) + "'");
}
