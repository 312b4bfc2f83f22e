// The end of the program and the stopping report.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/backend.h"
#include "host/escaped_text.h"
#include "host/game_clock.h"
#include "host/host.h"
#include "host/key_transit.h"
#include "host/recording.h"
#include "host/trace.h"
#include "platform/internal.h"
#include "platform/platform.h"

namespace updrift {

namespace {

bool reports_on_stderr = true;
std::string name_on_stderr = "updrift";
std::string last_report_made;

// A report quotes file and folder names, which may hold any byte.
void report_on_stderr(std::string_view line) {
    last_report_made = line;
    if (reports_on_stderr)
        std::fprintf(stderr, "%s: %s\n", name_on_stderr.c_str(), escaped_text(line).c_str());
}

constexpr double refusal_in_view_ms = 10000;
constexpr double key_look_ms = 10;  // how often a key is looked for meanwhile

// Until a key arrives or the time is up; keys typed before the screen came
// into view do not count. Timed on the game's clock, so that a replay keeps
// the screen up as long as the window did.
void keep_in_view(double view_ms) {
    const std::size_t keys_before = keys_waiting();
    const EventTime until{game_clock_ms() + view_ms, backend::now_ms() + view_ms};
    backend::pump_events();
    while (keys_waiting() == keys_before && keys_before < keyboard_queue_capacity &&
           game_clock_ms() < until.game_ms) {
        wait_on_both_clocks({std::min(until.game_ms, game_clock_ms() + key_look_ms),
                             std::min(until.back_end_ms, backend::now_ms() + key_look_ms)});
        backend::pump_events();
    }
}

}  // namespace

namespace {

// The folder the game runs in, or nothing when it cannot be told.
std::string current_folder() {
    char* const path = ::getcwd(nullptr, 0);
    if (!path) return "";
    std::string folder = path;
    std::free(path);
    return folder;
}

// A game that cannot find its files was most likely started from another
// folder: say where it looked and how to point it at the right one.
void print_stop_hint(std::string_view error_text) {
    if (error_text != "File not found" && error_text != "Path not found") return;
    const std::string folder = current_folder();
    report_on_stderr("the game opens its files in the folder it runs in (" + folder +
                     "); run it from the game's folder, or use --dir DIR");
}

}  // namespace

void reset_platform() {
    display = Display{};
    reset_keyboard();
    reset_sound();
    reset_random();
    reset_game_clock();
    reset_key_transit();
    reset_recording();
    abandon_file();
}

void end_program() {
    close_file();
    backend::finish();
    throw ProgramExit{0, "exit"};
}

void set_reports_on_stderr(bool on) {
    reports_on_stderr = on;
    last_report_made.clear();
}

const std::string& last_report() { return last_report_made; }

void set_program_name(std::string_view name) { name_on_stderr = name; }

const std::string& program_name() { return name_on_stderr; }

void end_program_after_refusal(std::string_view report) {
    report_on_stderr(report);
    try {
        keep_in_view(refusal_in_view_ms);
    } catch (const ProgramExit& end) {
        // The window closed meanwhile: still a failure.
        if (std::string_view(end.reason) != "exit") throw;
    }
    close_file();
    backend::finish();
    throw ProgramExit{1, "exit"};
}

namespace {

// The stopping report, with what goes on stderr before it (a file's name, or
// nothing).
[[noreturn]] void stop_with_report(std::string_view error_text, std::string_view where,
                                   const std::string& stderr_prefix) {
    // A half-written file is dropped, so the file it would replace stays whole.
    abandon_file();
    const std::string report = std::string(error_text) + " in " + std::string(where);
    report_on_stderr(stderr_prefix + report);
    print_stop_hint(error_text);
    note_event("stop", error_text);
    print_text("", true);
    print_text(report, true);
    print_text("Hit any key to return to system", true);
    while (read_key().empty()) {
    }
    backend::finish();
    throw ProgramExit{1, "exit"};
}

}  // namespace

void stop_program(std::string_view error_text, std::string_view where) {
    stop_with_report(error_text, where, "");
}

void stop_program_reading_file(std::string_view error_text, std::string_view where) {
    const std::string file = open_file_name();
    stop_with_report(error_text, where, file.empty() ? "" : file + ": ");
}

void report_notice(std::string_view line) { report_on_stderr(line); }

}  // namespace updrift
