// The game in a window, with keyboard and sound.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "options.h"
#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/sdl/window_options.h"
#include "shell/shell.h"

namespace {

namespace cli = updrift::cli;

constexpr int largest_window_px = 16384;
constexpr double most_frame_ms = 1000;

struct Arguments {
    std::string dir;
    updrift::WindowOptions window;
    double frame_ms = 0;
};

const cli::Program program = {
    "updrift", "",
    "Steer the falling figure with the left and right arrow keys to stay on the\n"
    "blocks drifting up the screen; the red line, the top and the sides are deadly.\n",
    0};

std::vector<cli::Option> options_for(Arguments& args) {
    return {
        {"--dir", "DIR", "run in DIR, with its pictures and dats.qel",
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
                 throw cli::UsageError{"--renderer needs software or accelerated, not '" + v + "'"};
             args.window.renderer = v;
         }},
        {"--frame-ms", "MS", "no frame starts sooner than MS after the one before (0 to 1000)",
         [&](const std::string& v) {
             args.frame_ms = cli::number_value("--frame-ms", v, 0, most_frame_ms);
         }},
    };
}

}  // namespace

int main(int argc, char** argv) {
    Arguments args;
    cli::parse_or_exit(program, options_for(args), argc, argv);
    if (!args.dir.empty() && ::chdir(args.dir.c_str()) != 0) {
        std::cerr << "updrift: cannot enter " << args.dir << ": " << std::strerror(errno) << "\n";
        return cli::bad_usage_status;
    }
    updrift::set_frame_work_ms(args.frame_ms);
    try {
        updrift::backend::use(updrift::window_backend(args.window));
        updrift::backend::start();
        updrift::program_start();
    } catch (const updrift::ProgramExit& e) {
        updrift::backend::finish();
        return e.status;
    }
}
