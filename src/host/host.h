// What the platform layer offers its back ends, the programs, the tools and
// the tests, beside the seam (backend.h). The game never sees this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace updrift {

// The most keys the keyboard queue holds, as the PC's did; a key typed while
// it is full is lost.
inline constexpr std::size_t keyboard_queue_capacity = 15;

// A key enters the keyboard queue; dropped (false) when it is full.
bool keyboard_push(const std::string& key);
std::size_t keys_waiting();
// Whether the stopping report and a refused picture also go to stderr (the
// default); a tool that gives its own verdict turns it off, and finds the
// last one made since in last_report, without the program's name.
void set_reports_on_stderr(bool on);
const std::string& last_report();
// The name that begins every line the platform layer writes to stderr, the
// program's own ("updrift" until a program says otherwise).
void set_program_name(std::string_view name);
const std::string& program_name();
// The shortest time from one frame's pause to the next (0: no shortest);
// kept across reset_platform.
void set_frame_work_ms(double ms);
// Every platform record back to its state at program start.
void reset_platform();
// How many pixels the game has read off the screen since the program
// started: a round that ends without a look at the figure's feet ended
// because the figure left the play area (the recording's verifier tells the
// two ends apart by it, without reaching into the game).
std::uint64_t pixel_reads();

}  // namespace updrift
