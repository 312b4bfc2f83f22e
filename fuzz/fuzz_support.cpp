#include "fuzz_support.h"
#include "host/host.h"
#include "picture/decoder.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace updrift::fuzzing {

namespace fs = std::filesystem;

namespace {

fs::path work_folder;

// The trace of a run goes here: each line is made as ever, and only the
// stopping report's error is kept. A run then leaves nothing on the heap
// for the next one to free, and libFuzzer's leak check, which runs an input
// again whenever it allocated more than it freed, has no cause to.
class StopWatch final : public LineSink {
public:
    StopWatch() { error_.reserve(256); }
    void start() {
        error_.clear();
        stopped_ = false;
    }
    void write_line(std::string_view line) override {
        const std::size_t kind = line.find('\t');
        if (stopped_ || kind == std::string_view::npos) return;
        const std::string_view event = line.substr(kind + 1);
        // Its first letter sets most events apart, without a compare of
        // the word, which libFuzzer would intercept and note.
        if (event.empty() || event.front() != 's' || event.substr(0, 5) != "stop\t") return;
        stopped_ = true;
        error_.assign(event.substr(5));
    }
    const std::string& error() const { return error_; }

private:
    std::string error_;
    bool stopped_ = false;
};

StopWatch stop_watch;

void remove_work_folder() {
    std::error_code ignored;
    if (!work_folder.empty()) fs::remove_all(work_folder, ignored);
}

fs::path memory_backed_temp() {
    std::error_code error;
    if (fs::is_directory("/dev/shm", error)) return "/dev/shm";
    return fs::temp_directory_path();
}

}  // namespace

void fail(std::string_view what) {
    std::fprintf(stderr, "fuzz finding: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

void enter_work_folder(bool with_pictures) {
    std::string pattern = (memory_backed_temp() / "updrift-fuzz-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
    if (!::mkdtemp(pattern.data())) fail("cannot make the working folder");
    work_folder = pattern;
    std::atexit(remove_work_folder);
    if (with_pictures)
        for (const char* name : {"title.efx", "main.efx", "high.efx", "sprites.efx"})
            fs::copy_file(fs::path(UPDRIFT_GAME_DIR) / name, work_folder / name);
    // Comes after the copying, so that a relative UPDRIFT_GAME_DIR still resolves from the
    // starting folder.
    fs::current_path(work_folder);
}

void write_file(const std::string& name, const std::uint8_t* data, std::size_t size) {
    write_file(name, std::string_view(reinterpret_cast<const char*>(data), size));
}

void write_file(const std::string& name, std::string_view bytes) {
    std::FILE* file = std::fopen(name.c_str(), "wb");
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
        fail("cannot write a file in the working folder");
    std::fclose(file);
}

std::string read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::string& memory_file(const std::uint8_t* data, std::size_t size) {
    static const int fd = ::memfd_create("updrift-fuzz", MFD_CLOEXEC);
    // The "." keeps the loader from adding ".efx" to the name.
    static const std::string path = "/proc/self/./fd/" + std::to_string(fd);
    static std::size_t file_size = 0;
    // Written over, then cut to size: the file keeps its pages from run to run.
    if (fd < 0 || (size > 0 && ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) ||
        (size != file_size && ::ftruncate(fd, static_cast<off_t>(size)) != 0))
        fail("cannot fill the file in memory");
    file_size = size;
    return path;
}

ProgramExit run_game_part(const std::function<void()>& body, headless::Options options) {
    stop_watch.start();
    options.trace = &stop_watch;
    headless::start(options);
    set_reports_on_stderr(false);  // thousands of runs a second would flood it
    ProgramExit end{-1, "returned"};
    try {
        body();
    } catch (const ProgramExit& stopped) {
        end = stopped;
    }
    // A load that ends the program leaves the decoder's work tables behind
    // for the next load to replace; they go now, for the run to free all
    // it allocated.
    release_work_tables();
    return end;
}

const std::string& stop_error() { return stop_watch.error(); }

}  // namespace updrift::fuzzing
