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
#include <sstream>
#include <string>

#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/screen_png.h"
#include "shell/shell.h"

namespace {

constexpr int bad_usage = 2;

const char* const usage =
    "usage: updrift-sim [--dir DIR] [--clock SECONDS] [--keys FILE] [--until MS]\n"
    "                   [--screen FILE.png] [--trace FILE]\n";

struct Arguments {
    std::string dir, keys, screen, trace;
    updrift::headless::Options options;
};

[[noreturn]] void fail_usage(const std::string& why) {
    std::cerr << "updrift-sim: " << why << "\n" << usage;
    std::exit(bad_usage);
}

double number_argument(const std::string& flag, const char* text) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !(value >= 0))
        fail_usage(flag + " needs a number of 0 or more, not '" + text + "'");
    return value;
}

Arguments parse_arguments(int argc, char** argv) {
    Arguments args;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--help" || flag == "-h") {
            std::cout << usage;
            std::exit(0);
        }
        if (i + 1 >= argc) fail_usage("missing value after " + flag);
        const char* value = argv[++i];
        if (flag == "--dir") args.dir = value;
        else if (flag == "--clock") args.options.clock_seconds = number_argument(flag, value);
        else if (flag == "--keys") args.keys = value;
        else if (flag == "--until") args.options.until_ms = number_argument(flag, value);
        else if (flag == "--screen") args.screen = value;
        else if (flag == "--trace") args.trace = value;
        else fail_usage("unknown option " + flag);
    }
    return args;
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
    Arguments args = parse_arguments(argc, argv);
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
