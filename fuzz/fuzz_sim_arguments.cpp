// libFuzzer target for updrift-sim's command line: the bytes, split at each
// zero byte, are its arguments, read by the program's own option table. A
// command line is run, or ends in help or the version, or is refused with a
// reason; a run's numbers are inside the ranges the options give.
//
// The program's source is compiled in here, with its main renamed, so that
// the target reads exactly the options the program has.
#define main updrift_sim_main
#include "../apps/updrift_sim.cpp"
#undef main

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {

constexpr std::size_t most_arguments = 24;

void check_run(const Arguments& args) {
    const updrift::headless::Options& run = args.options;
    if (!(run.clock_seconds >= 0 && run.clock_seconds <= seconds_per_day))
        updrift::fuzzing::fail("a clock outside the day");
    if (!std::isfinite(run.until_ms) || (run.until_ms < 0 && run.until_ms != -1))
        updrift::fuzzing::fail("an end time that is no time");
    if (!(run.frame_ms >= 0 && run.frame_ms <= most_frame_ms))
        updrift::fuzzing::fail("a frame length outside its range");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words(1);
    for (std::size_t i = 0; i < size && words.size() <= most_arguments; ++i) {
        if (data[i] == 0) words.emplace_back();
        else words.back() += static_cast<char>(data[i]);
    }
    std::vector<const char*> argv;
    for (const std::string& word : words) argv.push_back(word.c_str());

    Arguments args;
    const std::vector<cli::Option> options = options_for(args);
    const cli::Parsed parsed = cli::parse(program, options, argv);
    switch (parsed.outcome) {
    case cli::Parsed::Outcome::run: check_run(args); break;
    case cli::Parsed::Outcome::refused:
        if (parsed.message.empty()) updrift::fuzzing::fail("a refusal without a reason");
        if (cli::usage_text(program, options).rfind("usage: updrift-sim", 0) != 0)
            updrift::fuzzing::fail("no usage line");
        break;
    case cli::Parsed::Outcome::help:
        if (cli::help_text(program, options).empty()) updrift::fuzzing::fail("no help");
        break;
    case cli::Parsed::Outcome::version:
        if (cli::version_text(program).empty()) updrift::fuzzing::fail("no version");
        break;
    }
    return 0;
}
