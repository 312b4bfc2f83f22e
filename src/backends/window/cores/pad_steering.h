// A gamepad as the window's keyboard: the D-pad and the left stick held to a
// side type that arrow as a held arrow key does, once at once, then again
// after the keyboard's repeat delay and at its repeat rate, so that a pad
// steers a round exactly as the keyboard would; the buttons type the keys the
// game waits for (awaited_keys.h), once per press. The game only ever sees
// the PC's key texts.
#pragma once

#include <limits>
#include <string_view>

#include "host/awaited_keys.h"

namespace updrift {

// How a held key repeats: the keyboard's own setting where the system says,
// or the X server's default.
struct KeyRepeat {
    bool on = true;
    double delay_ms = 660;
    double interval_ms = 40;
};

enum class PadSide { none, left, right };

// A stick's axis runs from -32768 (left) to 32767 (right). It is held to a
// side from half way out, and let go only once back within a third, so that
// a stick resting near the threshold does not type a stream of presses.
inline constexpr int stick_press_at = 16384;
inline constexpr int stick_release_within = 10923;

// One pad's steering. Times are the window's milliseconds.
class PadSteering {
public:
    static constexpr double never_ms = std::numeric_limits<double>::infinity();

    // A repeat interval under a millisecond is taken as one: a look must
    // always end with no key left due.
    explicit PadSteering(KeyRepeat repeat = {});

    void set_dpad(PadSide side, bool held, double now_ms);
    void set_stick(int axis_value, double now_ms);
    // The window lost the focus: nothing is held any more until the next press.
    void release_all();

    // The side held now, by the D-pad or the stick.
    PadSide held() const { return held_; }
    // The arrow to type at now_ms, or empty: the press's own key, then the
    // repeats. A look that comes late types one key, not the ones it missed,
    // since a burst would steer frames the player never asked for.
    std::string_view key_due(double now_ms);
    // When the next key falls due; never_ms when nothing is held.
    double next_key_ms() const { return next_key_ms_; }

private:
    bool side_held(PadSide side) const;
    void update_held(double now_ms);

    KeyRepeat repeat_;
    bool dpad_left_ = false;
    bool dpad_right_ = false;
    PadSide stick_ = PadSide::none;
    bool left_was_held_ = false;
    bool right_was_held_ = false;
    PadSide last_pressed_ = PadSide::none;
    PadSide held_ = PadSide::none;
    bool pressed_key_typed_ = false;
    double next_key_ms_ = never_ms;
};

// Where a stick's axis value puts it, from where it was.
PadSide stick_side(PadSide was, int axis_value);

// A pad's key-typing buttons: a press types the key its place gives for what
// the game awaits; a button that is already down types nothing more.
class PadButtons {
public:
    std::string_view pressed(PadButton button, Awaited awaited);
    void released(PadButton button);

private:
    unsigned held_mask_ = 0;
};

}  // namespace updrift
