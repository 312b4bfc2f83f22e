// The game in a window, with keyboard and sound.
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "backends/headless/cores/recording_file.h"
#include "backends/headless/replay_folder.h"
#include "backends/window/window_options.h"
#include "host/backend.h"
#include "host/escaped_text.h"
#include "host/game_clock.h"
#include "host/host.h"
#include "host/recording.h"
#include "host/trace.h"
#include "options.h"
#include "platform/platform.h"
#include "player_folder.h"
#include "shell/shell.h"
#include "table_submit.h"

namespace {

namespace cli = updrift::cli;

constexpr int largest_window_px = 16384;
constexpr double most_frame_ms = 1000;
// A recording to watch is read whole, up to this, as updrift-sim reads one.
constexpr std::uintmax_t longest_recording_bytes = 64 << 20;

struct Arguments {
    std::string dir;
    updrift::WindowOptions window;
    double frame_ms = 0;
    bool frame_ms_given = false;
    std::string trace, record, replay;
    bool other_pictures = false, no_record = false;
    std::optional<updrift::TraceClock> trace_clock;
    // --submit's table and the name sent with the game.
    std::optional<updrift::submit::TableAddress> table;
    std::string name;
    std::vector<std::string> given;  // the options given, by name
};

const cli::Program program = {
    "updrift", "",
    "Steer the falling figure with the left and right arrow keys to stay on the\n"
    "blocks drifting up the screen; the red line, the top and the sides are deadly.\n"
    "With --submit URL FILE it sends the recording FILE to a score table instead.\n",
    1};

std::vector<cli::Option> options_for(Arguments& args) {
    std::vector<cli::Option> options = {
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
             args.frame_ms_given = true;
         }},
        {"--trace", "FILE",
         "write one line per event, at real times since start (- for standard output)",
         [&](const std::string& v) { args.trace = cli::text_value("--trace", v); }},
        {"--trace-clock", "CLOCK",
         "real or game: the trace's times (default real; a replay's are the game's)",
         [&](const std::string& v) {
             if (v != "real" && v != "game")
                 throw cli::UsageError{"--trace-clock needs real or game, not '" +
                                       updrift::escaped_text(v) + "'"};
             args.trace_clock =
                 v == "game" ? updrift::TraceClock::game : updrift::TraceClock::back_end;
         }},
        {"--record", "FILE", "write the session's keys, for updrift-sim --replay FILE",
         [&](const std::string& v) { args.record = cli::text_value("--record", v); }},
        {"--no-record", "", "keep no recording of this session in recordings/",
         [&](const std::string&) { args.no_record = true; }},
        {"--replay", "FILE",
         "watch a recording as it was played (Escape stops, Space pauses, f speeds up)",
         [&](const std::string& v) { args.replay = cli::text_value("--replay", v); }},
        {"--other-pictures", "", "watch a recording with other pictures than its own",
         [&](const std::string&) { args.other_pictures = true; }},
        {"--submit", "URL FILE", "send the recording FILE to the score table at URL, and exit",
         [&](const std::string& v) {
             std::string error;
             args.table = updrift::submit::table_address(v, error);
             if (!args.table)
                 throw cli::UsageError{
                     "--submit needs a score table's address, "
                     "http://HOST[:PORT][/PATH], not '" +
                     updrift::escaped_text(v) + "': " + error};
         }},
        {"--name", "NAME", "with --submit: the name for rounds that set no new best",
         [&](const std::string& v) { args.name = cli::text_value("--name", v); }},
    };
    // Sending a game opens no window, so it takes none of the game's options.
    for (cli::Option& option : options)
        option.take = [&args, name = option.name,
                       take = std::move(option.take)](const std::string& value) {
            args.given.push_back(name);
            take(value);
        };
    return options;
}

// The installed game runs in the player's folder, made ready first; a game
// that is not installed (in its build folder) runs where it is started.
// Gives "" or why the game cannot start.
std::string enter_players_folder() {
    namespace folder = updrift::folder;
    const auto data = folder::running_programs_data_folder(UPDRIFT_DATA_FROM_PROGRAMS);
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

// A file read whole, when it is a regular file no longer than most_bytes.
bool read_whole_file(const std::string& path, std::uintmax_t most_bytes, std::string& text,
                     std::string& error) {
    std::error_code failure;
    const std::filesystem::file_status status = std::filesystem::status(path, failure);
    if (status.type() != std::filesystem::file_type::regular) {
        error = status.type() == std::filesystem::file_type::not_found ? "no such file"
                : failure                                              ? failure.message()
                                                                       : "not a regular file";
        return false;
    }
    const std::uintmax_t size = std::filesystem::file_size(path, failure);
    if (failure || size > most_bytes) {
        error =
            failure ? failure.message() : "longer than " + std::to_string(most_bytes) + " bytes";
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    text = bytes.str();
    if (file.bad() || !file.is_open()) error = std::strerror(errno);
    return error.empty();
}

// FILE is read and refused here when it is no recording, so that only a
// recording travels; nothing else runs, and no window opens.
int submit_game(Arguments& args, const std::vector<std::string>& operands) {
    const auto refuse = [&](const std::string& why) {
        cli::refuse(program, options_for(args), why);
    };
    for (const std::string& option : args.given)
        if (option != "--submit" && option != "--name")
            refuse("--submit sends a recording and takes no option but --name, not " + option);
    if (operands.empty()) refuse("--submit URL needs the recording's FILE after it");
    const std::string what = "recording " + updrift::escaped_text(operands[0]);
    std::string text, error;
    if (!read_whole_file(operands[0], longest_recording_bytes, text, error))
        refuse(what + ": " + error);
    updrift::headless::Recording parsed;
    if (!updrift::headless::parse_recording(text, parsed, error)) refuse(what + ": " + error);
    return updrift::submit::send_recording(*args.table, text, args.name, std::cout, std::cerr);
}

// A FILE is given only to --submit, and --name goes only with it.
void refuse_what_goes_with_submit(Arguments& args, const std::vector<std::string>& operands) {
    if (!operands.empty())
        cli::refuse(program, options_for(args),
                    "unexpected argument '" + updrift::escaped_text(operands[0]) + "'");
    if (!args.name.empty())
        cli::refuse(program, options_for(args), "--name goes with --submit URL FILE");
}

// A recording to watch is read before the game moves into its folder, and
// plays in a folder of its own (replay_folder.h), with the record it began
// with: the player's "dats.qel" is never read nor written.
std::optional<updrift::headless::Recording> recording;
updrift::headless::ReplayFolder replay_folder;

void load_recording(Arguments& args) {
    if (args.replay.empty()) return;
    const std::string what = "recording " + updrift::escaped_text(args.replay);
    const auto refuse = [&](const std::string& why) {
        cli::refuse(program, options_for(args), what + ": " + why);
    };
    if (!args.record.empty()) refuse("a replay is watched, not recorded: --record cannot be given");
    if (args.frame_ms_given) refuse("it gives the frame pause, so --frame-ms cannot be given");
    std::string text, error;
    if (!read_whole_file(args.replay, longest_recording_bytes, text, error)) refuse(error);
    recording.emplace();
    if (!updrift::headless::parse_recording(text, *recording, error)) refuse(error);
    for (const updrift::headless::ScriptedKey& key : recording->keys)
        args.window.replay_keys.push_back({key.at_ms, key.key});
    args.window.replaying = true;
    args.frame_ms = recording->header.frame_ms;
}

// In the folder the game would play in: its pictures are copied, and must be
// the recording's unless --other-pictures.
void enter_replay_folder(Arguments& args) {
    const std::string what = "recording " + updrift::escaped_text(args.replay);
    std::array<std::string, 4> digests;
    std::string error;
    if (!replay_folder.make(".", recording->header.record, digests, error))
        cli::refuse(program, options_for(args), what + ": " + error);
    const std::string differing =
        updrift::headless::differing_pictures(recording->header.picture_digests, digests);
    if (!differing.empty() && !args.other_pictures)
        cli::refuse(program, options_for(args),
                    what + " was played with other pictures than the game's (" + differing +
                        " differ); --other-pictures plays it all the same");
    if (!differing.empty())
        std::cerr << "updrift: " << what << " was played with other pictures (" << differing
                  << " differ); playing it all the same\n";
    if (::chdir(replay_folder.path().c_str()) != 0)
        cli::refuse(program, options_for(args),
                    "cannot enter " + replay_folder.path().string() + ": " + std::strerror(errno));
    updrift::set_time_of_day_at_start(recording->header.clock_seconds);
}

// The trace and the recording are written as the game goes; their files are
// made before the game moves into its folder.
struct Outputs {
    updrift::FileLineSink trace{"trace"}, record{"recording"};
    // The session's own recording in recordings/, unless one was asked for
    // (--record), none (--no-record), or the game replays one; with the
    // record it began with, to tell a new best.
    std::filesystem::path session;
    std::filesystem::path record_path;  // --record's file, from the start folder
    std::string record_at_start;
    bool window_opened = false;  // a game that never showed is no session to keep
};

// A recording of the session that cannot be made is a line on stderr, and
// the game plays on without it.
void give_up_session_recording(Outputs& outputs, const std::string& why) {
    std::cerr << "updrift: this session is not recorded: " << updrift::escaped_text(why) << "\n";
    std::error_code ignored;
    if (!outputs.session.empty()) std::filesystem::remove(outputs.session, ignored);
    outputs.session.clear();
}

void open_session_recording(const Arguments& args, Outputs& outputs) {
    if (args.no_record || !args.record.empty() || !args.replay.empty()) return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::string error;
    outputs.session = updrift::folder::new_recording_file(".", local, error);
    if (outputs.session.empty() || !outputs.record.open(outputs.session, error))
        give_up_session_recording(outputs, error);
}

// The trace opens before the game's folder is entered; the recording is
// opened only once its header is known, so that a recording refused leaves
// no file made and none cut short, but its name is read from here too.
void open_outputs(Arguments& args, Outputs& outputs) {
    std::string error;
    if (!args.trace.empty() && !outputs.trace.open(args.trace, error))
        cli::refuse(program, options_for(args),
                    "cannot write " + updrift::escaped_text(args.trace) + ": " + error);
    if (!args.record.empty() && args.record != "-")
        outputs.record_path = std::filesystem::absolute(args.record);
}

void open_recording(Arguments& args, Outputs& outputs) {
    std::string error;
    const std::string path = args.record == "-" ? args.record : outputs.record_path.string();
    if (!outputs.record.open(path, error))
        cli::refuse(program, options_for(args),
                    "cannot write " + updrift::escaped_text(args.record) + ": " + error);
}

// A recording carries what its replay depends on besides the keys: the
// frame pause, the pictures and the record of the folder the game plays in,
// read before the game reads them. Gives "" or why it cannot be made.
std::string recording_header(const Arguments& args, std::vector<std::string>& lines,
                             std::string& record) {
    updrift::headless::RecordingHeader header;
    header.frame_ms = args.frame_ms;
    std::string error;
    if (!updrift::headless::picture_digests_in(".", header.picture_digests, error) ||
        !updrift::headless::read_record_file("dats.qel", header.record, error))
        return error;
    lines = updrift::headless::header_lines_after_clock(header);
    record = header.record;
    return "";
}

void start_outputs(Arguments& args, Outputs& outputs) {
    const updrift::TraceClock clock = args.trace_clock.value_or(
        args.replay.empty() ? updrift::TraceClock::back_end : updrift::TraceClock::game);
    updrift::start_trace(&updrift::window_trace_sink(args.trace.empty() ? nullptr : &outputs.trace),
                         clock);
    if (args.record.empty() && outputs.session.empty()) return;
    std::vector<std::string> header;
    const std::string failed = recording_header(args, header, outputs.record_at_start);
    if (!failed.empty() && outputs.session.empty())
        cli::refuse(program, options_for(args), "cannot record: " + updrift::escaped_text(failed));
    if (!failed.empty()) return give_up_session_recording(outputs, failed);
    if (outputs.session.empty()) open_recording(args, outputs);
    updrift::start_recording(&outputs.record, header);
}

// The session's recording is kept, marked when the record changed during
// the session (a new best was saved), and the oldest let go.
void keep_session_recording(Outputs& outputs) {
    std::string record_now, error;
    const bool new_best = updrift::headless::read_record_file("dats.qel", record_now, error) &&
                          record_now != outputs.record_at_start;
    error = updrift::folder::keep_recording(outputs.session, new_best,
                                            updrift::folder::kept_recordings);
    if (!error.empty())
        std::cerr << "updrift: the session's recordings: " << updrift::escaped_text(error) << "\n";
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
    const bool recorded = outputs.record.close(error);
    if (!recorded) {
        const std::string path = outputs.session.empty() ? args.record : outputs.session.string();
        std::cerr << "updrift: cannot write " << updrift::escaped_text(path) << ": " << error
                  << "\n";
    }
    // A session's own recording never fails the game.
    std::error_code ignored;
    if (!outputs.session.empty() && !outputs.window_opened)
        std::filesystem::remove(outputs.session, ignored);
    else if (!outputs.session.empty()) keep_session_recording(outputs);
    else if (!recorded) status = 1;
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that goes away ends that output, not the game (output_file.h).
    std::signal(SIGPIPE, SIG_IGN);
    Arguments args;
    const std::vector<std::string> operands =
        cli::parse_or_exit(program, options_for(args), argc, argv);
    if (args.table) return submit_game(args, operands);
    refuse_what_goes_with_submit(args, operands);
    load_recording(args);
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
    if (recording) enter_replay_folder(args);
    open_session_recording(args, outputs);
    updrift::set_frame_work_ms(args.frame_ms);
    try {
        keep_compose_tables();
        updrift::backend::use(updrift::window_backend(args.window));
        start_outputs(args, outputs);
        updrift::backend::start();
        outputs.window_opened = true;
        updrift::program_start();
    } catch (const updrift::ProgramExit& e) {
        updrift::note_event("end", std::string(e.reason) + "\t" + std::to_string(e.status));
        updrift::backend::finish();
        return close_outputs(args, outputs, e.status);
    }
}
