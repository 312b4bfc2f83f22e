// The game in a window, with keyboard and sound.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "backends/window/window_options.h"
#include "host/backend.h"
#include "host/escaped_text.h"
#include "host/host.h"
#include "host/recording.h"
#include "host/trace.h"
#include "options.h"
#include "platform/platform.h"
#include "player_folder.h"
#include "shell/shell.h"

namespace {

namespace cli = updrift::cli;

constexpr int largest_window_px = 16384;
constexpr double most_frame_ms = 1000;

struct Arguments {
    std::string dir;
    updrift::WindowOptions window;
    double frame_ms = 0;
    std::string trace, record;
};

const cli::Program program = {
    "updrift", "",
    "Steer the falling figure with the left and right arrow keys to stay on the\n"
    "blocks drifting up the screen; the red line, the top and the sides are deadly.\n",
    0};

std::vector<cli::Option> options_for(Arguments& args) {
    return {
        {"--dir", "DIR",
         "run in DIR, with its pictures and dats.qel (default: the player's folder)",
         [&](const std::string& v) { args.dir = cli::text_value("--dir", v); }},
        {"--fullscreen", "", "start in full screen (Alt+Enter toggles it)",
         [&](const std::string&) { args.window.fullscreen = true; }},
        {"--window", "WxH", "the window's size in pixels (default 960x720)",
         [&](const std::string& v) {
             const auto [width, height] = cli::size_value("--window", v, largest_window_px);
             args.window.width_px = width;
             args.window.height_px = height;
         }},
        {"--mute", "", "no sound", [&](const std::string&) { args.window.mute = true; }},
        {"--renderer", "NAME", "software or accelerated (default: what the machine has)",
         [&](const std::string& v) {
             if (v.empty() || !updrift::is_known_renderer(v))
                 throw cli::UsageError{"--renderer needs software or accelerated, not '" +
                                       updrift::escaped_text(v) + "'"};
             args.window.renderer = v;
         }},
        {"--frame-ms", "MS", "no frame starts sooner than MS after the one before (0 to 1000)",
         [&](const std::string& v) {
             args.frame_ms = cli::number_value("--frame-ms", v, 0, most_frame_ms);
         }},
        {"--trace", "FILE",
         "write one line per event, at real times since start (- for standard output)",
         [&](const std::string& v) { args.trace = cli::text_value("--trace", v); }},
        {"--record", "FILE", "write the session's keys, for updrift-sim --replay FILE",
         [&](const std::string& v) { args.record = cli::text_value("--record", v); }},
    };
}

// The installed game runs in the player's folder, made ready first; a game
// that is not installed (in its build folder) runs where it is started.
// Gives "" or why the game cannot start.
std::string enter_players_folder() {
    namespace folder = updrift::folder;
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    const auto data =
        error ? std::nullopt : folder::installed_data_folder(self, UPDRIFT_DATA_FROM_PROGRAMS);
    if (!data) return "";
    const std::filesystem::path mine =
        folder::player_folder(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    if (mine.empty()) return "no home folder for the player's files; use --dir DIR";
    if (std::string failed = folder::prepare_player_folder(mine, *data); !failed.empty())
        return failed + " (use --dir DIR to play elsewhere)";
    if (::chdir(mine.c_str()) != 0)
        return "cannot enter " + mine.string() + ": " + std::strerror(errno);
    return "";
}

// The X library reads the keyboard's compose table, thousands of lines, each
// time the window opens: over half of the processor time to the title. It
// keeps a compiled copy where XCOMPOSECACHE says, or in ~/.compose-cache if
// that exists; otherwise the game gives it a folder in its cache. (The
// library keeps no copy for root.) Before any thread starts: it sets the
// environment.
void keep_compose_tables() {
    if (std::getenv("XCOMPOSECACHE")) return;
    const char* home = std::getenv("HOME");
    std::error_code error;
    if (home && std::filesystem::exists(std::filesystem::path(home) / ".compose-cache", error))
        return;
    const std::filesystem::path cache =
        updrift::folder::cache_folder(std::getenv("XDG_CACHE_HOME"), home);
    if (cache.empty() || !updrift::folder::make_folders(cache / "compose").empty()) return;
    ::setenv("XCOMPOSECACHE", (cache / "compose").c_str(), 0);
}

// The trace and the recording are written as the game goes; their files are
// made before the game moves into its folder.
struct Outputs {
    updrift::FileLineSink trace{"trace"}, record{"recording"};
};

void open_outputs(Arguments& args, Outputs& outputs) {
    std::string error;
    if (!args.trace.empty() && !outputs.trace.open(args.trace, error))
        cli::refuse(program, options_for(args),
                    "cannot write " + updrift::escaped_text(args.trace) + ": " + error);
    if (!args.record.empty() && !outputs.record.open(args.record, error))
        cli::refuse(program, options_for(args),
                    "cannot write " + updrift::escaped_text(args.record) + ": " + error);
}

void start_outputs(const Arguments& args, Outputs& outputs) {
    if (!args.trace.empty()) updrift::start_trace(&outputs.trace, updrift::TraceClock::back_end);
    if (!args.record.empty()) {
        updrift::start_recording(&outputs.record);
        if (args.frame_ms > 0)
            outputs.record.write_line("# played with --frame-ms " + std::to_string(args.frame_ms) +
                                      ": replay it with the same");
    }
}

// Gives the status to end with: a file that could not be written fails.
int close_outputs(const Arguments& args, Outputs& outputs, int status) {
    updrift::start_trace(nullptr, updrift::TraceClock::back_end);
    updrift::start_recording(nullptr);
    std::string error;
    if (!outputs.trace.close(error)) {
        std::cerr << "updrift: cannot write " << updrift::escaped_text(args.trace) << ": " << error
                  << "\n";
        status = 1;
    }
    if (!outputs.record.close(error)) {
        std::cerr << "updrift: cannot write " << updrift::escaped_text(args.record) << ": " << error
                  << "\n";
        status = 1;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that goes away ends that output, not the game (output_file.h).
    std::signal(SIGPIPE, SIG_IGN);
    Arguments args;
    cli::parse_or_exit(program, options_for(args), argc, argv);
    Outputs outputs;
    open_outputs(args, outputs);
    if (!args.dir.empty() && ::chdir(args.dir.c_str()) != 0)
        cli::refuse(
            program, options_for(args),
            "cannot enter " + updrift::escaped_text(args.dir) + ": " + std::strerror(errno));
    if (args.dir.empty()) {
        if (const std::string failed = enter_players_folder(); !failed.empty()) {
            std::cerr << "updrift: " << updrift::escaped_text(failed) << "\n";
            return 1;
        }
    }
    updrift::set_frame_work_ms(args.frame_ms);
    try {
        keep_compose_tables();
        updrift::backend::use(updrift::window_backend(args.window));
        start_outputs(args, outputs);
        updrift::backend::start();
        updrift::program_start();
    } catch (const updrift::ProgramExit& e) {
        updrift::note_event("end", std::string(e.reason) + "\t" + std::to_string(e.status));
        updrift::backend::finish();
        return close_outputs(args, outputs, e.status);
    }
}
