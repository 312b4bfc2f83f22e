/*
 * Turns the state of a pad into key texts for the caller to type. The D-pad and stick setters
 * store what they are told and call update_held(), which settles on one side and makes its key
 * due; key_due() hands that key out and sets the next time. Keys come only when asked for, so a
 * side let go before the next look types nothing. Buttons stand apart, with a bit mask of those
 * that are down.
 */
#include "backends/window/cores/pad_steering.h"

#include <algorithm>

namespace updrift {

namespace {

PadSide other_side(PadSide side) {
    if (side == PadSide::left) return PadSide::right;
    if (side == PadSide::right) return PadSide::left;
    return PadSide::none;
}

unsigned button_bit(PadButton button) { return 1u << static_cast<unsigned>(button); }

}  // namespace

PadSteering::PadSteering(KeyRepeat repeat) : repeat_(repeat) {
    repeat_.interval_ms = std::max(repeat_.interval_ms, 1.0);
}

PadSide stick_side(PadSide was, int axis_value) {
    if (axis_value <= -stick_press_at) return PadSide::left;
    if (axis_value >= stick_press_at) return PadSide::right;
    // Between the two thresholds the side stays as it was: -12000 keeps a held left, but from rest
    // gives none.
    if (was == PadSide::left && axis_value < -stick_release_within) return PadSide::left;
    if (was == PadSide::right && axis_value > stick_release_within) return PadSide::right;
    return PadSide::none;
}

void PadSteering::set_dpad(PadSide side, bool held, double now_ms) {
    if (side == PadSide::left) dpad_left_ = held;
    if (side == PadSide::right) dpad_right_ = held;
    update_held(now_ms);
}

void PadSteering::set_stick(int axis_value, double now_ms) {
    stick_ = stick_side(stick_, axis_value);
    update_held(now_ms);
}

void PadSteering::release_all() {
    dpad_left_ = dpad_right_ = false;
    stick_ = held_ = last_pressed_ = PadSide::none;
    left_was_held_ = right_was_held_ = false;
    // pressed_key_typed_ can stay as it is, since update_held() clears it when held_ next leaves
    // none.
    next_key_ms_ = never_ms;
}

bool PadSteering::side_held(PadSide side) const {
    if (side == PadSide::left) return dpad_left_ || stick_ == PadSide::left;
    if (side == PadSide::right) return dpad_right_ || stick_ == PadSide::right;
    return false;
}

// As on a keyboard, the side pressed last steers. A side given up while the
// other is still held makes that one a new press; a side still held by the
// other control (the D-pad let go, the stick still out) goes on repeating.
void PadSteering::update_held(double now_ms) {
    const bool left = side_held(PadSide::left);
    const bool right = side_held(PadSide::right);
    if (left && !left_was_held_) last_pressed_ = PadSide::left;
    if (right && !right_was_held_) last_pressed_ = PadSide::right;
    left_was_held_ = left;
    right_was_held_ = right;
    // With left held and right pressed after it, right steers. When right is let go, last_pressed_
    // still names it, so left is found as the other side and starts afresh with a key at once and
    // the full delay.
    const PadSide now_held = side_held(last_pressed_)               ? last_pressed_
                             : side_held(other_side(last_pressed_)) ? other_side(last_pressed_)
                                                                    : PadSide::none;
    if (now_held == held_) return;
    held_ = now_held;
    pressed_key_typed_ = false;
    next_key_ms_ = held_ == PadSide::none ? never_ms : now_ms;
}

std::string_view PadSteering::key_due(double now_ms) {
    if (held_ == PadSide::none || now_ms < next_key_ms_) return {};
    if (!pressed_key_typed_) {
        pressed_key_typed_ = true;
        // Counted from the time the key was due, not from now, so slightly late looks don't slow
        // the rate: a press at 0 with the default repeat falls due at 0, 660, 700 and 740.
        next_key_ms_ = repeat_.on ? next_key_ms_ + repeat_.delay_ms : never_ms;
    } else {
        next_key_ms_ += repeat_.interval_ms;
    }
    // A look at 1000 for a key due at 700 finds 740 past as well, so the next is set to 1040.
    if (next_key_ms_ <= now_ms) next_key_ms_ = now_ms + repeat_.interval_ms;
    return held_ == PadSide::left ? left_arrow_key : right_arrow_key;
}

std::string_view PadButtons::pressed(PadButton button, Awaited awaited) {
    if ((held_mask_ & button_bit(button)) != 0) return {};
    // Set whatever key comes back, so a button held while the awaited keys change types nothing
    // until it is released and pressed again.
    held_mask_ |= button_bit(button);
    return pc_key_for_pad_button(awaited, button);
}

void PadButtons::released(PadButton button) { held_mask_ &= ~button_bit(button); }

}  // namespace updrift
