// What the game is waiting for, and the keys that touch controls and gamepads
// offer for it. The game never says; a back end reads it from the events the
// game traces: the picture it loaded last, the question it printed last and
// the level key it took. The page's buttons and the window's gamepad both
// follow this one table, and still type the PC's key texts (pc_keys.h).
#pragma once

#include <span>
#include <string_view>

#include "host/trace.h"

namespace updrift {

enum class Awaited {
    nothing,      // before the title, and once the program ends
    any_key,      // the title and the high-score screen
    menu_choice,  // "1", "2", "3"
    difficulty,   // "1" to "5"
    steering,     // a round: the arrows steer
    typed_name,   // the name question reads a line
    play_again,   // "y", "n"
};

// The name a page uses for it: "any_key", "menu_choice", ...
std::string_view awaited_name(Awaited awaited);

struct OfferedKey {
    std::string_view label;   // what a button shows
    std::string_view pc_key;  // the key text it types
};

// The keys offered while the game waits for awaited, in the order of the
// gamepad's buttons (PadButton). Steering offers the two arrows, which a
// gamepad gives on its D-pad and stick instead.
std::span<const OfferedKey> offered_keys(Awaited awaited);

// A standard gamepad's buttons that type keys: the face buttons by their place
// (south is A on most pads), then the right shoulder, then Start.
enum class PadButton { south, east, west, north, right_shoulder, start };
// The key a button types while the game waits for awaited: the face buttons
// and the shoulder the offered keys in turn, Start the first of them. Empty
// for a button with nothing to type.
std::string_view pc_key_for_pad_button(Awaited awaited, PadButton button);

// The arrows, as the PC gave them, for a D-pad or stick held left or right.
inline constexpr std::string_view left_arrow_key{"\0K", 2};
inline constexpr std::string_view right_arrow_key{"\0M", 2};

// Follows the game's events and knows what it waits for.
class AwaitedKeys {
public:
    // One event, as the trace gives it: its kind ("load", "print", "key")
    // and its text.
    void note_event(std::string_view kind, std::string_view text);
    Awaited awaited() const { return awaited_; }

private:
    void note_printed(std::string_view text);
    Awaited awaited_ = Awaited::nothing;
};

// A trace sink that follows the events of the lines it is given, and passes
// each line on to next, when there is one (a file, the page's trace).
class AwaitedKeysSink final : public LineSink {
public:
    explicit AwaitedKeysSink(LineSink* next = nullptr) : next_(next) {}
    void write_line(std::string_view line) override;
    void flush() override;
    bool reader_gone() const override { return false; }
    Awaited awaited() const { return keys_.awaited(); }

private:
    AwaitedKeys keys_;
    LineSink* next_;
};

}  // namespace updrift
