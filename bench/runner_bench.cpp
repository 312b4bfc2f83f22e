// How fast the headless runner plays: frames of a round per CPU-second at
// each level, with a best score of 0 and of 7 digits (two texts a frame to
// work out); whole rounds, from the level question to the play-again
// question, in one process; and how long updrift-sim takes to start, show
// the title and stop with --until 1, beside the bare start of a process.
//
//   taskset -c 2 build-bench/bench/runner_bench
//
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "backends/headless/headless.h"
#include "bench_support.h"
#include "host/host.h"
#include "platform/platform.h"
#include "record/high_score.h"
#include "round/round_parts.h"
#include "shell/shell.h"

namespace {

using namespace updrift;

constexpr const char* level_keys[] = {"1", "2", "3", "4", "5"};
constexpr int points_per_frame[] = {5, 6, 7, 8, 9};
constexpr int rounds_per_iteration = 20;

// A trace that goes nowhere: what a run with a trace pays to write its lines.
class DroppedLines : public LineSink {
public:
    void write_line(std::string_view line) override { benchmark::DoNotOptimize(line.data()); }
};

struct FrameRun {
    int level;         // 1 to 5
    float best_score;  // shown beside every frame's score
    bool traced;
};

// The rounds of one iteration, each from a seed of its own; gives their
// frames. Only the frames are timed, not the setup of each round.
std::int64_t play_rounds(benchmark::State* state, const FrameRun& run) {
    static DroppedLines dropped;
    headless::Options options;
    options.keep_trace = false;
    options.trace = run.traced ? &dropped : nullptr;
    std::int64_t frames = 0;
    for (int round = 0; round < rounds_per_iteration; ++round) {
        if (state) state->PauseTiming();
        headless::start(options);
        seed_random(static_cast<float>(round));
        high_score.best_score = run.best_score;
        keyboard_push(level_keys[run.level - 1]);
        set_up_round();
        if (state) state->ResumeTiming();
        play_frames();
        frames += static_cast<std::int64_t>(round_state.score) / points_per_frame[run.level - 1];
    }
    return frames;
}

void play_frames_of(benchmark::State& state, FrameRun run) {
    const std::int64_t frames = play_rounds(nullptr, run);
    for (auto _ : state) play_rounds(&state, run);
    state.counters["frames"] = static_cast<double>(frames);
}

// Whole rounds as a player plays them: the level key, the round, Enter for
// a name should the round make a new best, and "y" for another.
std::vector<headless::ScriptedKey> round_after_round(int rounds) {
    std::vector<headless::ScriptedKey> keys = {{0, "a"}, {10, "1"}, {20, "1"}};
    for (int round = 1; round < rounds; ++round) {
        const double at_ms = round * 600000.0;
        keys.push_back({at_ms, "\r"});
        keys.push_back({at_ms + 5, "y"});
        keys.push_back({at_ms + 10, "1"});
    }
    return keys;
}

constexpr int rounds_in_a_run = 1000;

void play_whole_rounds(benchmark::State& state) {
    headless::Options options;
    options.keep_trace = false;
    options.keys = round_after_round(rounds_in_a_run);
    for (auto _ : state) {
        headless::start(options);
        try {
            program_start();
        } catch (const ProgramExit&) {
        }
    }
}

// CPU time of a child process, from its start to its end. Started with
// posix_spawn, so that the child does not first pay for a copy of this
// process.
double child_cpu_ns(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int failed = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return 0;
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    auto ns = [](const timeval& t) { return t.tv_sec * 1e9 + t.tv_usec * 1e3; };
    return ns(usage.ru_utime) + ns(usage.ru_stime);
}

// The fastest of many starts of each command, taken in turn.
std::vector<double> fastest_starts_ns(const std::vector<std::vector<std::string>>& commands) {
    std::vector<double> fastest(commands.size(), 1e18);
    for (int start = 0; start < 40; ++start)
        for (std::size_t i = 0; i < commands.size(); ++i)
            fastest[i] = std::min(fastest[i], child_cpu_ns(commands[i]));
    return fastest;
}

void print_table(const bench::FastestTimes& fastest, const std::string& game_dir) {
    std::printf("\nFrames per CPU-second (fastest repetition; target 300,000 at every level):\n\n");
    std::printf("%-7s %16s %18s %20s\n", "level", "best score 0", "best score 1234567",
                "same, with a trace");
    for (int level = 1; level <= 5; ++level) {
        std::printf("%-7d", level);
        for (const char* variant : {"best_0", "best_1234567", "best_1234567_traced"}) {
            const std::string name =
                "frames/level_" + std::to_string(level) + "/" + std::string(variant);
            const FrameRun run{level, std::string(variant) == "best_0" ? 0.0f : 1234567.0f,
                               std::string(variant).ends_with("traced")};
            const double ns = fastest.ns(name);
            if (ns > 0) {
                const double frames = static_cast<double>(play_rounds(nullptr, run));
                std::printf(" %17.0f", frames / ns * 1e9);
            } else {
                std::printf(" %17s", "-");
            }
        }
        std::printf("\n");
    }
    const double rounds_ns = fastest.ns("rounds/1000");
    if (rounds_ns > 0)
        std::printf("\n1,000 whole rounds in one process: %.3f CPU-seconds (target under 1)\n",
                    rounds_ns / 1e9);
    const std::vector<double> starts =
        fastest_starts_ns({{UPDRIFT_SIM, "--dir", game_dir, "--until", "1"}, {"/bin/true"}});
    std::printf(
        "updrift-sim --until 1: %.2f ms of CPU (target under 2); a bare process "
        "(/bin/true): %.2f ms; ratio %.1f\n",
        starts[0] / 1e6, starts[1] / 1e6, starts[0] / starts[1]);
}

}  // namespace

int main(int argc, char** argv) {
    const bench::ScratchDir scratch("updrift-runner-bench");
    if (!scratch.ok()) return 1;
    for (const char* picture : {"title.efx", "main.efx", "high.efx", "sprites.efx"})
        std::filesystem::copy_file(std::filesystem::path(UPDRIFT_GAME_DIR) / picture,
                                   std::filesystem::path(scratch.path()) / picture);
    {
        // Not beaten by these rounds, so no name is asked for.
        std::FILE* record = std::fopen((scratch.path() + "/dats.qel").c_str(), "wb");
        if (!record) return 1;
        std::fputs("Nobody\r\n 9999999 \r\n", record);
        std::fclose(record);
    }
    for (int level = 1; level <= 5; ++level) {
        const std::string prefix = "frames/level_" + std::to_string(level);
        bench::add(prefix + "/best_0", play_frames_of, FrameRun{level, 0.0f, false});
        bench::add(prefix + "/best_1234567", play_frames_of, FrameRun{level, 1234567.0f, false});
        bench::add(prefix + "/best_1234567_traced", play_frames_of,
                   FrameRun{level, 1234567.0f, true});
    }
    bench::add("rounds/1000", play_whole_rounds)->Iterations(1)->Repetitions(3);
    // The game finds its files in the current folder.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(scratch.path());
    const int status = bench::run(argc, argv, [&](const bench::FastestTimes& fastest) {
        print_table(fastest, scratch.path());
    });
    std::filesystem::current_path(before);
    return status;
}
