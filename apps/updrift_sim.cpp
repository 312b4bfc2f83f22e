// updrift-sim: the game on the headless back end, driven by a key script.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <string>

#include "backends/headless/headless.h"
#include "host/game_clock.h"
#include "host/trace.h"
#include "options.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "tooling/screen_png.h"

namespace {

namespace cli = updrift::cli;
using updrift::seconds_per_day;

constexpr int bad_usage = cli::bad_usage_status;
constexpr double most_frame_ms = 1000;

struct Arguments {
    std::string dir, keys, replay, screen, trace;
    bool clock_given = false;
    updrift::headless::Options options;
};

const cli::Program program = {
    "updrift-sim", "",
    "Runs the game without a window or sound on a virtual clock, typing the keys\n"
    "of a key script, and ends when the game waits for a key with none left.\n",
    0};

std::vector<cli::Option> options_for(Arguments& args) {
    updrift::headless::Options& run = args.options;
    return {
        {"--dir", "DIR", "run the game in DIR (default: the current folder)",
         [&](const std::string& v) { args.dir = cli::text_value("--dir", v); }},
        {"--clock", "SECONDS", "time of day at the start, 0 to 86400; seeds the blocks",
         [&](const std::string& v) {
             run.clock_seconds = cli::number_value("--clock", v, 0, seconds_per_day);
             args.clock_given = true;
         }},
        {"--keys", "FILE", "the key script, \"MS KEY\" a line (- for standard input)",
         [&](const std::string& v) { args.keys = cli::text_value("--keys", v); }},
        {"--replay", "FILE", "play a recording made by updrift --record FILE",
         [&](const std::string& v) { args.replay = cli::text_value("--replay", v); }},
        {"--until", "MS", "end the run at this virtual time",
         [&](const std::string& v) {
             run.until_ms =
                 cli::number_value("--until", v, 0, std::numeric_limits<double>::infinity());
         }},
        {"--frame-ms", "MS", "no frame starts sooner than MS after the one before (0 to 1000)",
         [&](const std::string& v) {
             run.frame_ms = cli::number_value("--frame-ms", v, 0, most_frame_ms);
         }},
        {"--screen", "FILE.png", "write the last screen as an indexed PNG",
         [&](const std::string& v) { args.screen = cli::text_value("--screen", v); }},
        {"--trace", "FILE", "write one line per event (- for standard output)",
         [&](const std::string& v) { args.trace = cli::text_value("--trace", v); }},
    };
}

[[noreturn]] void fail_usage(const std::string& why) {
    Arguments unused;
    cli::refuse(program, options_for(unused), why);
}

// The script's file, open for the whole run: its keys are read as they fall
// due. Standard input is copied to a temporary file first, so that the
// script can be checked whole before anything runs.
struct KeyScript {
    std::FILE* file = nullptr;
    std::unique_ptr<updrift::headless::KeyScriptReader> reader;
    ~KeyScript() {
        reader.reset();
        if (file && file != stdin) std::fclose(file);
    }
};
KeyScript key_script;

std::FILE* copy_of_standard_input() {
    std::FILE* copy = std::tmpfile();
    if (!copy) return nullptr;
    char buffer[65536];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, stdin)) > 0)
        if (std::fwrite(buffer, 1, count, copy) != count) break;
    if (std::ferror(stdin) || std::ferror(copy)) {
        std::fclose(copy);
        return nullptr;
    }
    return copy;
}

// Reads the script once to check every line and the order of its times; a
// script out of time order is sorted in memory, as keys given in a list are.
void load_key_script(Arguments& args) {
    const bool replaying = !args.replay.empty();
    if (replaying && !args.keys.empty()) fail_usage("--keys and --replay cannot both be given");
    const std::string& path = replaying ? args.replay : args.keys;
    if (path.empty()) return;
    const std::string what = std::string(replaying ? "recording " : "key script ") + path;
    key_script.file = path == "-" ? copy_of_standard_input() : std::fopen(path.c_str(), "rb");
    if (!key_script.file) fail_usage("cannot read " + what + ": " + std::strerror(errno));
    key_script.reader = std::make_unique<updrift::headless::KeyScriptReader>(key_script.file);
    updrift::headless::KeyScriptReader& reader = *key_script.reader;
    const auto fail_reading = [&] {
        fail_usage(reader.read_failed() ? "cannot read " + what + ": " + reader.error()
                                        : what + ": " + reader.error());
    };
    if (!reader.rewind()) fail_reading();
    updrift::headless::ScriptedKey key{0, {}};
    double last_ms = 0;
    bool in_order = true;
    while (reader.next(key)) {
        in_order = in_order && key.at_ms >= last_ms;
        last_ms = key.at_ms;
    }
    if (!reader.error().empty()) fail_reading();
    const std::optional<double> clock = reader.clock_seconds();
    if (replaying && !clock) fail_usage(what + ": no clock line; is it a recording?");
    if (clock && args.clock_given) fail_usage(what + " gives the clock, so --clock cannot");
    if (clock) args.options.clock_seconds = *clock;
    if (!reader.rewind()) fail_reading();
    if (in_order) {
        args.options.key_script = &reader;
        return;
    }
    while (reader.next(key)) args.options.keys.push_back(key);
}

updrift::ProgramExit run_game() {
    try {
        updrift::program_start();
    } catch (const updrift::ProgramExit& end) {
        return end;
    }
}

}  // namespace

int main(int argc, char** argv) {
    Arguments args;
    cli::parse_or_exit(program, options_for(args), argc, argv);
    load_key_script(args);
    // Output files are made before moving into the game's directory.
    updrift::FileLineSink trace_file;
    std::string error;
    if (!args.trace.empty() && !trace_file.open(args.trace, error))
        fail_usage("cannot write " + args.trace + ": " + error);
    if (!args.screen.empty()) args.screen = std::filesystem::absolute(args.screen).string();
    if (!args.dir.empty() && ::chdir(args.dir.c_str()) != 0)
        fail_usage("cannot enter " + args.dir + ": " + std::strerror(errno));

    args.options.trace = args.trace.empty() ? nullptr : &trace_file;
    args.options.keep_trace = false;
    updrift::headless::start(args.options);
    const updrift::ProgramExit end = run_game();
    updrift::note_event("end", std::string(end.reason) + "\t" + std::to_string(end.status));
    updrift::start_trace(nullptr, updrift::TraceClock::game);

    int status = std::string(end.reason) == "exit" ? end.status : 0;
    if (key_script.reader && !key_script.reader->error().empty()) {
        std::cerr << "updrift-sim: " << key_script.reader->error() << "\n";
        status = bad_usage;
    }
    if (!args.trace.empty() && !trace_file.close(error)) {
        std::cerr << "updrift-sim: cannot write " << args.trace << ": " << error << "\n";
        status = bad_usage;
    }
    if (!args.screen.empty() && !updrift::write_screen_png(args.screen, updrift::display, error)) {
        std::cerr << "updrift-sim: cannot write " << args.screen << ": " << error << "\n";
        status = bad_usage;
    }
    return status;
}
