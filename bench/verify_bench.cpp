// How long --verify takes (verify_recording, in-process, as a score server
// calls it) for recordings of about 1, 100 and 10,000 frames. Each recording
// is made first by a typist that plays whole rounds at level 5 as a player
// would: "y" for another until the frames are reached, then arrows that take
// the figure off the side, then "n". The frames counter gives what each one
// holds.
//
//   taskset -c 2 build-bench/bench/verify_bench
//
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <string_view>

#include "backends/headless/cores/recording_file.h"
#include "backends/headless/headless.h"
#include "backends/headless/replay_folder.h"
#include "backends/headless/verify_recording.h"
#include "host/key_transit.h"
#include "host/recording.h"
#include "platform/platform.h"
#include "shell/shell.h"

namespace {

using namespace updrift;

const std::string left_arrow{'\0', 'K'};

// What the game asks for, from its trace: the typist answers it.
class Prompts final : public LineSink {
public:
    void write_line(std::string_view line) override {
        if (line.find("\ttone\t0\t0.1") != std::string_view::npos) ++frames;
        if (line.find("Do you want to play again?") != std::string_view::npos) {
            answer = "yn";
            in_round = false;
        }
        if (line.find("Your Name") != std::string_view::npos) answer = "name";
        if (line.find("\tload\tsprites.efx") != std::string_view::npos) answer = "level";
    }
    long frames = 0;
    std::string answer = "start";
    bool in_round = false;
};

class Lines final : public LineSink {
public:
    void write_line(std::string_view line) override {
        text += line;
        text += '\n';
    }
    std::string text;
};

std::string make_recording(long frames_wanted) {
    headless::RecordingHeader header;
    std::string error;
    headless::picture_digests_in(UPDRIFT_GAME_DIR, header.picture_digests, error);
    headless::read_record_file(std::string(UPDRIFT_GAME_DIR) + "/dats.qel", header.record, error);
    headless::ReplayFolder folder;
    std::array<std::string, 4> digests;
    headless::FolderVisit visit;
    if (!folder.make(UPDRIFT_GAME_DIR, header.record, digests, error) ||
        !visit.enter(folder.path(), error))
        return "";
    Prompts prompts;
    Lines recording;
    headless::Options options;
    options.trace = &prompts;
    options.typist = [&] {
        const bool enough = prompts.frames >= frames_wanted;
        std::string_view keys;
        if (prompts.answer == "start") keys = "a1";
        if (prompts.answer == "level") keys = "5";
        if (prompts.answer == "name") keys = "A\r";
        if (prompts.answer == "yn") keys = enough ? "n" : "y";
        for (const char c : keys) key_arrived(std::string(1, c));
        if (prompts.answer == "level") prompts.in_round = true;
        if (prompts.in_round && enough && keys_in_transit() == 0) key_arrived(left_arrow);
        prompts.answer.clear();
        return false;
    };
    headless::start(options);
    start_recording(&recording, headless::header_lines_after_clock(header));
    try {
        program_start();
    } catch (const ProgramExit&) {
    }
    start_recording(nullptr);
    return recording.text;
}

const std::string& recording_of(long frames) {
    static std::map<long, std::string> made;
    auto [kept, fresh] = made.try_emplace(frames);
    if (fresh) kept->second = make_recording(frames);
    return kept->second;
}

void count(benchmark::State& state, const std::string& recording,
           const headless::VerifyResult& result) {
    if (!result.error.empty()) state.SkipWithError(result.error.c_str());
    std::uint64_t frames = 0;
    for (const headless::VerifiedRound& round : result.rounds) frames += round.frames;
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["rounds"] = static_cast<double>(result.rounds.size());
    state.counters["bytes"] = static_cast<double>(recording.size());
}

headless::VerifyLimits bench_limits() {
    headless::VerifyLimits limits;
    limits.most_bytes = std::size_t{64} << 20;
    return limits;
}

// As updrift-sim --verify: a folder of its own made and removed each time.
void verify(benchmark::State& state) {
    const std::string& recording = recording_of(state.range(0));
    headless::VerifyResult result;
    for (auto _ : state) {
        result = headless::verify_recording(recording, bench_limits(), {UPDRIFT_GAME_DIR},
                                            program_start);
        benchmark::DoNotOptimize(result);
    }
    count(state, recording, result);
}

// As the score server: one folder kept from one replay to the next.
void verify_kept_folder(benchmark::State& state) {
    const std::string& recording = recording_of(state.range(0));
    headless::Verifier verifier({UPDRIFT_GAME_DIR});
    headless::VerifyResult result;
    for (auto _ : state) {
        result = verifier.verify(recording, bench_limits(), program_start);
        benchmark::DoNotOptimize(result);
    }
    count(state, recording, result);
}

BENCHMARK(verify)->Arg(1)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(verify_kept_folder)->Arg(1)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
