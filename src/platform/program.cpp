// The end of the program, the stopping report, and the event trace.
#include <cstdio>
#include <string>

#include "platform/backend.h"
#include "platform/internal.h"
#include "platform/platform.h"

namespace updrift {

void note_event(std::string_view kind, std::string_view text) {
    std::string line(kind);
    line += '\t';
    line += text;
    backend::trace(line);
}

void reset_platform() {
    display = Display{};
    reset_keyboard();
    reset_sound();
    reset_random();
    abandon_file();
}

void end_program() {
    close_file();
    backend::finish();
    throw ProgramExit{0, "exit"};
}

void stop_program(std::string_view error_text, std::string_view where) {
    // A half-written file is dropped, so the file it would replace stays whole.
    abandon_file();
    const std::string report = std::string(error_text) + " in " + std::string(where);
    std::fprintf(stderr, "updrift: %s\n", report.c_str());
    note_event("stop", error_text);
    print_text("", true);
    print_text(report, true);
    print_text("Hit any key to return to system", true);
    while (read_key().empty()) {
    }
    backend::finish();
    throw ProgramExit{1, "exit"};
}

}  // namespace updrift
