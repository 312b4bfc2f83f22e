// updrift-sim: the game on the headless back end, driven by a key script.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>

#include "options.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/screen_png.h"
#include "shell/shell.h"

namespace {

namespace cli = updrift::cli;

constexpr int bad_usage = cli::bad_usage_status;
constexpr double seconds_per_day = 86400;
constexpr double most_frame_ms = 1000;

struct Arguments {
    std::string dir, keys, screen, trace;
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
         }},
        {"--keys", "FILE", "the key script, \"MS KEY\" a line (- for standard input)",
         [&](const std::string& v) { args.keys = cli::text_value("--keys", v); }},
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

void load_key_script(Arguments& args) {
    if (args.keys.empty()) return;
    std::string script;
    if (args.keys == "-") {
        script.assign(std::istreambuf_iterator<char>(std::cin), {});
    } else {
        std::ifstream in(args.keys, std::ios::binary);
        if (!in) fail_usage("cannot read key script " + args.keys + ": " + std::strerror(errno));
        script.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::string error;
    if (!updrift::headless::parse_key_script(script, args.options.keys, error))
        fail_usage(args.keys + ": " + error);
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
    // Output paths are taken before moving into the game's directory.
    if (!args.trace.empty() && args.trace != "-")
        args.trace = std::filesystem::absolute(args.trace).string();
    if (!args.screen.empty()) args.screen = std::filesystem::absolute(args.screen).string();
    if (!args.dir.empty() && ::chdir(args.dir.c_str()) != 0)
        fail_usage("cannot enter " + args.dir + ": " + std::strerror(errno));

    updrift::headless::start(args.options);
    const updrift::ProgramExit end = run_game();
    updrift::note_event("end", std::string(end.reason) + "\t" + std::to_string(end.status));

    int status = std::string(end.reason) == "exit" ? end.status : 0;
    if (!args.trace.empty()) {
        std::ofstream file;
        if (args.trace != "-") file.open(args.trace, std::ios::binary);
        std::ostream& out = args.trace == "-" ? std::cout : file;
        for (const std::string& line : updrift::headless::trace_lines()) out << line << '\n';
        out.flush();
        if (!out) {
            std::cerr << "updrift-sim: cannot write " << args.trace << "\n";
            status = bad_usage;
        }
    }
    std::string error;
    if (!args.screen.empty() && !updrift::write_screen_png(args.screen, updrift::display, error)) {
        std::cerr << "updrift-sim: cannot write " << args.screen << ": " << error << "\n";
        status = bad_usage;
    }
    return status;
}
