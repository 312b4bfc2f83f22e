// How long the headless runner takes to replay a session recorded in the
// real window (bench/session.rec: the title, the menu, a round at level 3 with
// arrows, "y", a round at level 5, "n", made by tests/window_recording_test.sh
// with UPDRIFT_KEEP_RECORDING), replayed 1,000 times in one process without a
// trace. Every replay must end the same way, with the same "dats.qel".
//
//   taskset -c 2 build-bench/bench/replay_bench [REPLAYS]
//
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "backends/headless/headless.h"
#include "platform/platform.h"
#include "shell/shell.h"

namespace {

using namespace updrift;

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A session's frames: every frame opens with a silent pause shorter than the
// typewriter's, so a trace that counts them gives the replay's size.
class FrameCount : public LineSink {
public:
    void write_line(std::string_view line) override {
        if (line.find("\ttone\t0\t0.") != std::string_view::npos &&
            line.find("\ttone\t0\t0.8") == std::string_view::npos)
            ++frames;
    }
    long frames = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const int replays = argc > 1 ? std::atoi(argv[1]) : 1000;
    const std::filesystem::path game_dir = UPDRIFT_GAME_DIR;
    const std::string recording = read_file(UPDRIFT_SESSION);
    headless::Options options;
    std::optional<double> clock;
    std::string error;
    if (!headless::parse_key_script(recording, options.keys, error, &clock) || !clock) {
        std::fprintf(stderr, "replay_bench: %s: %s\n", UPDRIFT_SESSION, error.c_str());
        return 1;
    }
    options.clock_seconds = *clock;

    const std::filesystem::path work = std::filesystem::temp_directory_path() /
                                       ("updrift-replay-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(work);
    for (const char* name : {"title.efx", "main.efx", "high.efx", "sprites.efx", "dats.qel"})
        std::filesystem::copy_file(game_dir / name, work / name,
                                   std::filesystem::copy_options::overwrite_existing);
    std::filesystem::current_path(work);
    const std::string first_record = read_file("dats.qel");

    FrameCount counted;
    options.trace = &counted;
    std::string last_record;
    auto play_once = [&] {
        { std::ofstream("dats.qel", std::ios::binary) << first_record; }
        headless::start(options);
        try {
            program_start();
        } catch (const ProgramExit&) {
        }
        last_record = read_file("dats.qel");
    };
    play_once();
    const std::string expected_record = last_record;
    options.trace = nullptr;
    options.keep_trace = false;

    const double cpu_start = cpu_seconds();
    const auto wall_start = std::chrono::steady_clock::now();
    int differing = 0;
    for (int i = 0; i < replays; ++i) {
        play_once();
        differing += last_record != expected_record;
    }
    const double wall_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    const double cpu_s = cpu_seconds() - cpu_start;

    std::filesystem::current_path(game_dir);
    std::filesystem::remove_all(work);
    std::printf(
        "%d replays of %s (%zu keys, %ld frames): %.1f us CPU, %.1f us wall per replay;"
        " %.0f frames per CPU-second; %d ended with another dats.qel\n",
        replays, UPDRIFT_SESSION, options.keys.size(), counted.frames, cpu_s / replays * 1e6,
        wall_s / replays * 1e6, static_cast<double>(counted.frames) * replays / cpu_s, differing);
    return differing == 0 ? 0 : 1;
}
