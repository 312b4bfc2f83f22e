// The services the game gets from the PC: the VGA display and its text grid,
// the keyboard queue, the speaker and timer, the clock, the random sequence,
// files on channel 1 and the end of the program. The game reaches the
// hardware only through these; a back end (window or headless) sits below.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace updrift {

constexpr int screen_width = 320;
constexpr int screen_height = 200;
constexpr int screen_bytes = screen_width * screen_height;
constexpr int text_columns = 40;
constexpr int text_rows = 25;
constexpr std::uint8_t default_text_colour = 15;

using Rgb6 = std::array<std::uint8_t, 3>;  // red, green, blue, 0 to 63 each
using Palette = std::array<Rgb6, 256>;
// A 6-bit colour level as the 8-bit level a screen or a picture file shows:
// round(v * 255 / 63), which never falls on a half.
constexpr std::uint8_t eight_bit(std::uint8_t six_bit_value) {
    return static_cast<std::uint8_t>((six_bit_value * 255u + 31u) / 63u);
}
// The whole palette in 8-bit red, green and blue, entry by entry: the one
// table from which each back end and tool packs its own pixel format.
constexpr std::array<std::array<std::uint8_t, 3>, 256> eight_bit_colours(const Palette& palette) {
    std::array<std::array<std::uint8_t, 3>, 256> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i)
        for (std::size_t c = 0; c < 3; ++c) colours[i][c] = eight_bit(palette[i][c]);
    return colours;
}
extern const Palette default_palette;

// The screen, its palette and its text grid: one record for the whole run.
struct Display {
    std::array<std::uint8_t, screen_bytes> pixels{};  // pixel (x, y) at 320 * y + x
    Palette palette = default_palette;
    bool graphics_mode = false;  // false until the first switch into 320 x 200
    int cursor_row = 1;          // 1 to 25
    int cursor_column = 1;       // 1 to 41; 41 means the row is full
    std::uint8_t text_colour = default_text_colour;
    // The colour ports: write index and which of red, green, blue comes next.
    int dac_index = 0;
    int dac_component = 0;
};
extern Display display;

// A captured rectangle of pixels, drawn back opaquely.
struct SpriteBuffer {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // row by row from the top
};

// The program ends: by end_program (status 0), after the stopping report
// (status 1), or because the headless back end ran out of input or time.
// Thrown up to the executable's main, which returns the status.
struct ProgramExit {
    int status;
    const char* reason;  // "exit", "until" or "idle"
};

// ---- Display ----
void enter_graphics_mode();
void reset_palette();
void clear_screen();
void draw_line(float x1, float y1, float x2, float y2, float colour);
void fill_box(float x1, float y1, float x2, float y2, float colour);
int read_pixel(float x, float y);  // -1 off the screen
SpriteBuffer capture(float x1, float y1, float x2, float y2);
void draw_sprite(float x, float y, const SpriteBuffer& buffer);
void port_out(std::uint16_t port, std::uint8_t value);  // 0x3C7, 0x3C8, 0x3C9
// The values one after the other to one port, as count calls of port_out.
void port_out_bytes(std::uint16_t port, const std::uint8_t* values, std::size_t count);

// ---- Text grid ----
void locate(float row, float column);
void print_text(std::string_view text, bool line_end);
std::string number_text(float value);
std::string input_line(std::string_view prompt);

// ---- Keyboard, sound, clock, random numbers ----
// A key text: "" for no key, one character, or '\0' and a scan code.
std::string read_key();
void play_tone(float freq_hz, float duration_ticks);
float clock_seconds();
void seed_random(float seed);
float random();
// The frame work of a slower PC: waits until the shortest frame time set by
// set_frame_work_ms has passed since the previous frame's pause was queued.
// Without it (the default) returns at once and the game keeps its own pace.
void frame_work();

// ---- Files, all on channel 1 ----
void open_text_input(const std::string& name);
void open_text_output(const std::string& name);
// True when the name led to no file: the open made it, empty; or the name
// is a symbolic link that leads nowhere, which is never created through:
// the link then reads as an empty file, and nothing is made.
bool open_binary(const std::string& name);
std::string read_text_item();
float read_number_item();
void write_text_line(std::string_view text);
void write_text_line(float number);
void read_bytes(std::uint8_t* out, std::size_t count);
std::int16_t read_word();
void close_file();
// Two games in one folder. While a text output is open on channel 1: the
// first text item and number item of what the file holds now, read as
// read_text_item would; false when it holds no such items. The open takes
// the lock on which the saves of games in one folder take turns and holds
// it until the close, so what is read here is what the last save left.
bool read_items_being_replaced(std::string& text, float& number);
// Closes channel 1 without writing what a text output holds: the file
// keeps what it had.
void close_file_unwritten();

// ---- Program ----
[[noreturn]] void end_program();
// A picture refused: the report (the file and why) also goes to stderr, the
// screen stays in view until a key or for 10 seconds, and the program ends
// with status 1.
[[noreturn]] void end_program_after_refusal(std::string_view report);
// The stopping report: names the error and where the program stopped,
// waits for a key and ends the program with status 1.
[[noreturn]] void stop_program(std::string_view error_text, std::string_view where);
// The same, for a stop in the middle of reading the file open on channel 1
// where the where does not name it: the line on stderr names the file first,
// as a refused picture's report does ("title.efx: Illegal function call in
// decode_image"); the screen shows the report as stop_program does.
[[noreturn]] void stop_program_reading_file(std::string_view error_text, std::string_view where);
// A line for the player on stderr only, "updrift: LINE", with bytes outside
// printable ASCII shown as \xNN.
void report_notice(std::string_view line);

// ---- Trace ----
// One line of the event trace ("load title.efx", "key ext:77", ...).
void note_event(std::string_view kind, std::string_view text);

}  // namespace updrift
