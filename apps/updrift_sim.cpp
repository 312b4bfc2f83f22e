// updrift-sim: the game on the headless back end, driven by a key script.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "backends/headless/cores/recording_file.h"
#include "backends/headless/headless.h"
#include "backends/headless/replay_folder.h"
#include "backends/headless/verify_recording.h"
#include "host/escaped_text.h"
#include "host/game_clock.h"
#include "host/host.h"
#include "host/output_file.h"
#include "host/recording.h"
#include "host/trace.h"
#include "options.h"
#include "platform/platform.h"
#include "player_folder.h"
#include "shell/shell.h"
#include "tooling/screen_png.h"

namespace {

namespace cli = updrift::cli;
using updrift::seconds_per_day;

constexpr int bad_usage = cli::bad_usage_status;
constexpr double most_frame_ms = 1000;

// Where the shipped pictures lie: the install's data folder beside the
// programs, or the build's game folder for a program in a build tree.
#ifndef UPDRIFT_DATA_FROM_PROGRAMS
#define UPDRIFT_DATA_FROM_PROGRAMS ""
#endif
#ifndef UPDRIFT_GAME_DIR
#define UPDRIFT_GAME_DIR ""
#endif

// A recording for --replay or --verify is read whole, up to this.
constexpr std::size_t longest_recording_bytes = std::size_t{64} << 20;

struct Arguments {
    std::string dir, keys, replay, screen, trace, record, verify, pictures;
    bool clock_given = false, frame_ms_given = false, other_pictures = false;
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
        {"--other-pictures", "", "replay a recording with other pictures than its own",
         [&](const std::string&) { args.other_pictures = true; }},
        {"--record", "FILE", "write the run's keys as a recording (docs/RECORDING.md)",
         [&](const std::string& v) { args.record = cli::text_value("--record", v); }},
        {"--verify", "FILE", "replay a recording apart and print its rounds as JSON",
         [&](const std::string& v) { args.verify = cli::text_value("--verify", v); }},
        {"--pictures", "DIR", "the pictures --verify plays with (default: the shipped ones)",
         [&](const std::string& v) { args.pictures = cli::text_value("--pictures", v); }},
        {"--until", "MS", "end the run at this virtual time",
         [&](const std::string& v) {
             run.until_ms =
                 cli::number_value("--until", v, 0, std::numeric_limits<double>::infinity());
         }},
        {"--frame-ms", "MS", "no frame starts sooner than MS after the one before (0 to 1000)",
         [&](const std::string& v) {
             run.frame_ms = cli::number_value("--frame-ms", v, 0, most_frame_ms);
             args.frame_ms_given = true;
         }},
        {"--screen", "FILE.png", "write the last screen as an indexed PNG",
         [&](const std::string& v) { args.screen = cli::text_value("--screen", v); }},
        {"--trace", "FILE", "write one line per event (- for standard output)",
         [&](const std::string& v) { args.trace = cli::text_value("--trace", v); }},
    };
}

// The setters need an Arguments to bind to, and callers may have none at hand, so a throwaway one
// serves. Callers rely on this not returning: load_key_script uses the file right after its null
// check.
[[noreturn]] void fail_usage(const std::string& why) {
    Arguments unused;
    cli::refuse(program, options_for(unused), why);
}

// ---- The key script ----

// Sorting holds every key in memory, some 40 bytes each; a script out of
// time order with more keys than this is refused instead.
constexpr std::size_t most_sorted_keys = std::size_t{1} << 20;

// The script's file, open for the whole run: its keys are read as they fall
// due. what names it in messages ("key script FILE").
struct KeyScript {
    std::FILE* file = nullptr;
    std::unique_ptr<updrift::headless::KeyScriptReader> reader;
    std::string what;
    ~KeyScript() {
        // The reader was built on file, so it goes first; left to the member's own destructor, it
        // would outlive the fclose below.
        reader.reset();
        if (file && file != stdin) std::fclose(file);
    }
};
// Lives outside main because the headless options may point at its reader for the whole run, and
// main asks that reader for errors afterwards.
KeyScript key_script;

[[noreturn]] void fail_reading(const updrift::headless::KeyScriptReader& reader) {
    fail_usage(reader.read_failed() ? "cannot read " + key_script.what + ": " + reader.error()
                                    : key_script.what + ": " + reader.error());
}

// A FIFO that nothing has been written to may have no writer yet: say so
// before waiting for one. A pipe whose writer is only slow to start, as a
// shell's pipeline on a busy machine, gets a moment first and no word.
constexpr int quiet_writer_wait_ms = 500;

void wait_for_a_writer(int fd) {
    pollfd ready{fd, POLLIN, 0};
    int polled = 0;
    while ((polled = ::poll(&ready, 1, quiet_writer_wait_ms)) < 0 && errno == EINTR) {
    }
    if (polled != 0) return;
    std::cerr << "updrift-sim: the " << key_script.what
              << " is a FIFO with nothing in it yet; waiting for its writer\n";
    while (::poll(&ready, 1, -1) < 0 && errno == EINTR) {
    }
}

// Opens the script without waiting on a FIFO; gives whether it is a regular
// file, which alone can be read twice.
bool open_key_script(const std::string& path) {
    const int fd = path == "-" ? ::dup(STDIN_FILENO)
                               : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat info;
    const auto refuse = [&](int error_number) {
        if (fd >= 0) ::close(fd);
        fail_usage("cannot read " + key_script.what + ": " + std::strerror(error_number));
    };
    if (fd < 0) refuse(errno);
    if (::fstat(fd, &info) != 0) refuse(errno);
    if (S_ISDIR(info.st_mode)) refuse(EISDIR);
    if (S_ISFIFO(info.st_mode)) wait_for_a_writer(fd);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) refuse(errno);
    key_script.file = ::fdopen(fd, "rb");
    if (!key_script.file) refuse(errno);
    return S_ISREG(info.st_mode);
}

// A script read once is checked line by line as its keys fall due; only its
// clock must be known before the run, so it is read up to its first key.
// Gives the clock line's value.
std::optional<double> check_script_read_once(updrift::headless::KeyScriptReader& reader,
                                             updrift::headless::Options& run) {
    reader.read_once();
    if (!reader.reach_next_key() && !reader.error().empty()) fail_reading(reader);
    run.key_script = &reader;
    return reader.clock_seconds();
}

// A regular file is read once to check every line and the order of its
// times, then from its start again; one out of time order is sorted in
// memory, as keys given in a list are. Gives the clock line's value.
std::optional<double> check_script_whole(updrift::headless::KeyScriptReader& reader,
                                         updrift::headless::Options& run) {
    if (!reader.rewind()) fail_reading(reader);
    updrift::headless::ScriptedKey key{0, {}};
    double last_ms = 0;
    bool in_order = true;
    std::size_t key_count = 0;
    while (reader.next(key)) {
        in_order = in_order && key.at_ms >= last_ms;
        last_ms = key.at_ms;
        ++key_count;
    }
    if (!reader.error().empty()) fail_reading(reader);
    const std::optional<double> clock = reader.clock_seconds();
    if (!reader.rewind()) fail_reading(reader);
    if (in_order) {
        run.key_script = &reader;
        return clock;
    }
    if (key_count > most_sorted_keys)
        fail_usage(key_script.what + ": its times go back, so its keys are sorted in memory, " +
                   "and it has more than " + std::to_string(most_sorted_keys) + " keys" +
                   "; put its lines in time order");
    run.keys.reserve(key_count);
    while (reader.next(key)) run.keys.push_back(key);
    return clock;
}

// A recording in the format with a header, read whole: its keys, clock and
// frame pause drive the run, and its record and pictures are checked and
// laid out in a folder of its own once the game's folder is entered.
std::optional<updrift::headless::Recording> recording;

void load_recording(Arguments& args, const std::string& first_line) {
    std::string rest;
    if (!key_script.reader->read_rest(rest, longest_recording_bytes))
        fail_reading(*key_script.reader);
    const std::string text = first_line + "\n" + rest;
    if (text.size() > longest_recording_bytes)
        fail_usage(key_script.what + ": longer than " + std::to_string(longest_recording_bytes) +
                   " bytes");
    std::string error;
    recording.emplace();
    if (!updrift::headless::parse_recording(text, *recording, error))
        fail_usage(key_script.what + ": " + error);
    if (args.clock_given) fail_usage(key_script.what + " gives the clock, so --clock cannot");
    if (args.frame_ms_given)
        fail_usage(key_script.what + " gives the frame pause, so --frame-ms cannot");
    args.options.clock_seconds = recording->header.clock_seconds;
    args.options.frame_ms = recording->header.frame_ms;
    args.options.keys = recording->keys;
    key_script.reader.reset();
}

void load_key_script(Arguments& args) {
    const bool replaying = !args.replay.empty();
    if (replaying && !args.keys.empty()) fail_usage("--keys and --replay cannot both be given");
    const std::string& path = replaying ? args.replay : args.keys;
    if (path.empty()) return;
    key_script.what =
        std::string(replaying ? "recording " : "key script ") + updrift::escaped_text(path);
    const bool regular = open_key_script(path);
    key_script.reader = std::make_unique<updrift::headless::KeyScriptReader>(key_script.file);
    std::string first_line, error;
    if (replaying && key_script.reader->peek_first_line(first_line)) {
        const int version = updrift::headless::recording_version(first_line, error);
        if (version < 0) fail_usage(key_script.what + ": " + error);
        if (version > 0) return load_recording(args, first_line);
    }
    const std::optional<double> clock =
        regular ? check_script_whole(*key_script.reader, args.options)
                : check_script_read_once(*key_script.reader, args.options);
    if (replaying && !clock) fail_usage(key_script.what + ": no clock line; is it a recording?");
    if (clock && args.clock_given)
        fail_usage(key_script.what + " gives the clock, so --clock cannot");
    if (clock) args.options.clock_seconds = *clock;
}

// The recording's replay plays in a folder of its own, with copies of the
// pictures of the folder it was asked to play in, and the record the
// recording began with: the folder's own "dats.qel" is never written.
updrift::headless::ReplayFolder replay_folder;

void enter_replay_folder(const Arguments& args) {
    std::array<std::string, 4> digests;
    std::string error;
    if (!replay_folder.make(".", recording->header.record, digests, error))
        fail_usage(key_script.what + ": " + error);
    const std::string differing =
        updrift::headless::differing_pictures(recording->header.picture_digests, digests);
    const std::string folder =
        args.dir.empty() ? "this folder's" : updrift::escaped_text(args.dir) + "'s";
    if (!differing.empty() && !args.other_pictures)
        fail_usage(key_script.what + " was played with other pictures than " + folder + " (" +
                   differing + " differ); --other-pictures plays it all the same");
    if (!differing.empty())
        std::cerr << "updrift-sim: " << key_script.what << " was played with other pictures ("
                  << differing << " differ); playing it all the same\n";
    if (::chdir(replay_folder.path().c_str()) != 0)
        fail_usage("cannot enter " + replay_folder.path().string() + ": " + std::strerror(errno));
}

// The recording starts with the run, from the folder the game plays in.
void start_recording_run(const Arguments& args, updrift::FileLineSink& record_file) {
    if (args.record.empty()) return;
    updrift::headless::RecordingHeader header;
    header.frame_ms = args.options.frame_ms;
    std::string error;
    if (!updrift::headless::picture_digests_in(".", header.picture_digests, error) ||
        !updrift::headless::read_record_file("dats.qel", header.record, error))
        fail_usage("cannot record: " + error);
    updrift::start_recording(&record_file, updrift::headless::header_lines_after_clock(header));
}

// The game ends by throwing ProgramExit; catching it here turns the end into a value, so main can
// still finish the trace and write the screen.
updrift::ProgramExit run_game() {
    try {
        updrift::program_start();
    } catch (const updrift::ProgramExit& end) {
        return end;
    }
}

// Gives the status to end with: a screen that cannot be written fails, but
// one whose reader went away does not change how the game ended.
int write_screen(const std::string& path, int status) {
    std::string error;
    std::FILE* file = updrift::open_output_file(path, "screen", error);
    if (file && updrift::write_screen_png(file, updrift::display, error)) return status;
    if (file && updrift::reader_went_away(errno)) {
        updrift::report_reader_gone("screen", "the picture was not written whole");
        return status;
    }
    std::cerr << "updrift-sim: cannot write " << updrift::escaped_text(path) << ": " << error
              << "\n";
    return bad_usage;
}

// Gives the status to end with: a bad line met in a script read once, or a
// trace that could not be written, fails.
int close_inputs_and_outputs(const Arguments& args, updrift::FileLineSink& trace_file,
                             updrift::FileLineSink& record_file, int status) {
    if (key_script.reader && !key_script.reader->error().empty()) {
        const updrift::headless::KeyScriptReader& reader = *key_script.reader;
        std::cerr << "updrift-sim: " << (reader.read_failed() ? "cannot read " : "")
                  << key_script.what << ": " << reader.error() << "\n";
        status = bad_usage;
    }
    std::string error;
    if (!args.trace.empty() && !trace_file.close(error)) {
        std::cerr << "updrift-sim: cannot write " << updrift::escaped_text(args.trace) << ": "
                  << error << "\n";
        status = bad_usage;
    }
    if (!args.record.empty() && !record_file.close(error)) {
        std::cerr << "updrift-sim: cannot write " << updrift::escaped_text(args.record) << ": "
                  << error << "\n";
        status = bad_usage;
    }
    return args.screen.empty() ? status : write_screen(args.screen, status);
}

// ---- --verify ----

// The install's pictures, or the build's for a program in its build folder.
std::filesystem::path shipped_pictures() {
    return updrift::folder::running_programs_data_folder(UPDRIFT_DATA_FROM_PROGRAMS)
        .value_or(UPDRIFT_GAME_DIR);
}

// Up to longest_recording_bytes and one more, from a file or "-".
std::string read_recording_file(const std::string& path, std::string& error) {
    std::FILE* file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    struct stat info;
    if (file && ::fstat(::fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) errno = EISDIR;
    else if (file) errno = 0;
    std::string text;
    char buffer[65536];
    std::size_t got = 0;
    while (file && errno == 0 && text.size() <= longest_recording_bytes &&
           (got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, got);
    if (!file || errno != 0 || std::ferror(file)) error = std::strerror(errno ? errno : EIO);
    if (file && file != stdin) std::fclose(file);
    return text;
}

int verify(const Arguments& args) {
    const bool alone = args.dir.empty() && args.keys.empty() && args.replay.empty() &&
                       args.record.empty() && args.trace.empty() && args.screen.empty() &&
                       !args.clock_given && !args.frame_ms_given && args.options.until_ms < 0;
    if (!alone)
        fail_usage(
            "--verify replays in a folder of its own: it takes only --pictures and "
            "--other-pictures");
    const std::string what = "recording " + updrift::escaped_text(args.verify);
    std::string error;
    const std::string text = read_recording_file(args.verify, error);
    if (!error.empty()) fail_usage("cannot read " + what + ": " + error);
    updrift::headless::VerifyLimits limits;
    limits.most_bytes = longest_recording_bytes;
    limits.most_frames = 0;
    limits.other_pictures = args.other_pictures;
    const updrift::headless::PicturesDir pictures{
        args.pictures.empty() ? shipped_pictures() : std::filesystem::absolute(args.pictures)};
    const updrift::headless::VerifyResult result =
        updrift::headless::verify_recording(text, limits, pictures, updrift::program_start);
    if (!result.error.empty()) {
        std::cerr << "updrift-sim: " << what << ": " << updrift::escaped_text(result.error) << "\n";
        return 1;
    }
    std::cout << updrift::headless::verify_json(result) << "\n";
    std::cout.flush();
    return std::cout ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that goes away ends that output, not the game (output_file.h).
    std::signal(SIGPIPE, SIG_IGN);
    updrift::set_program_name(program.name);
    Arguments args;
    cli::parse_or_exit(program, options_for(args), argc, argv);
    if (!args.verify.empty()) return verify(args);
    if (!args.pictures.empty()) fail_usage("--pictures is for --verify; --dir gives the pictures");
    load_key_script(args);
    // Output files are made before moving into the game's directory.
    updrift::FileLineSink trace_file("trace"), record_file("recording");
    std::string error;
    if (!args.trace.empty() && !trace_file.open(args.trace, error))
        fail_usage("cannot write " + updrift::escaped_text(args.trace) + ": " + error);
    if (!args.record.empty() && !record_file.open(args.record, error))
        fail_usage("cannot write " + updrift::escaped_text(args.record) + ": " + error);
    if (!args.screen.empty()) args.screen = std::filesystem::absolute(args.screen).string();
    if (!args.dir.empty() && ::chdir(args.dir.c_str()) != 0)
        fail_usage("cannot enter " + updrift::escaped_text(args.dir) + ": " + std::strerror(errno));
    if (recording) enter_replay_folder(args);

    args.options.trace = args.trace.empty() ? nullptr : &trace_file;
    args.options.keep_trace = false;
    updrift::headless::start(args.options);
    start_recording_run(args, record_file);
    const updrift::ProgramExit end = run_game();
    updrift::note_event("end", std::string(end.reason) + "\t" + std::to_string(end.status));
    updrift::start_trace(nullptr, updrift::TraceClock::game);
    updrift::start_recording(nullptr);
    const int status = std::string(end.reason) == "exit" ? end.status : 0;
    return close_inputs_and_outputs(args, trace_file, record_file, status);
}
