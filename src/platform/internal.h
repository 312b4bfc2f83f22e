// Shared by the platform's own parts; not for the game.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace updrift {

// A game number as the whole number a display or text operation uses:
// rounded to the nearest (ties to even, as the PC's coprocessor did), and
// held inside the 16-bit range of the PC's screen coordinates.
int whole_number(double value);

// number_text worked out from the float's exact decimal expansion alone, the
// way that serves every float; number_text takes a shorter way for whole
// numbers. The tests hold the two against each other.
std::string number_text_by_expansion(float value);

// The text and number items of a text file or a typed line. Each reads from
// data at pos and moves pos past the item and its separator.
struct TextItem {
    std::string text;
    bool ended_by_comma = false;
};
// False when the data ends before the item begins.
bool parse_text_item(std::string_view data, std::size_t& pos, TextItem& item);
bool parse_number_item(std::string_view data, std::size_t& pos, float& value);
// The float nearest a number written with a sign, digits, a point, digits
// and an exponent (each part optional but one digit), ties to even, as the
// C library's strtof gives it: infinite past the float range.
float decimal_to_float(std::string_view text);

// Ends the current row of the text grid; on the last row the screen scrolls.
void new_text_line();

// Drops what channel 1 holds without completing it: a half-written file is
// removed and the file it would have replaced stays as it was.
void abandon_file();

// The name of the file open on channel 1, as the game gave it; "" when none is.
std::string open_file_name();

// The PC's error text for a failed open, create or rename of name.
const char* open_error_text(int error, const std::string& name);
// The folder of a file's name: "." for a bare name.
std::string directory_of(const std::string& name);
// Whether fd is a regular file: never a folder, a device or a FIFO.
bool is_regular(int fd);

// Sets the keyboard, sound and random records back to their start.
void reset_keyboard();
void reset_sound();
void reset_random();
// The game has polled an empty keyboard; play_tone ends such a streak.
void end_poll_streak();

// The game's clock (game_clock.h). Reset with the rest of the platform.
void reset_game_clock();
// The game waits until t_ms on its clock: the clock moves on to it, and keys
// in transit enter the queue if the clock has moved since they last could.
void reach_game_time(double t_ms);
// A wait until a moment given on both clocks: the back end's wait first, then
// the game's clock catches up. Both targets must come from sums on their own
// clock (in the headless runner they are one clock and the same number).
struct EventTime;
void wait_on_both_clocks(const EventTime& until);
// The game waited waited_ms of the back end's time for a key and keys are in
// transit: the clock moves on by that much (at least a little) and they enter.
void hand_over_keys_after(double waited_ms);
// The time of day in seconds since midnight, counted on the game's clock.
double time_of_day_on_game_clock();
// A key text as the trace shows it: "ext:N", "chr:N" or the character.
std::string key_event_text(const std::string& key);

}  // namespace updrift
