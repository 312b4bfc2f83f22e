// Key presses as the PC's keyboard gave them: a typed character, a control
// code, or code 0 and a scan code for an extended key. A back end names the
// key that went down by its place on the keyboard, with the names browsers
// use for KeyboardEvent.code ("ArrowLeft", "Enter", "KeyA", "Numpad4", "F1"),
// so the window and the web page share one table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace updrift {

struct KeyModifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool num_lock = false;
};

// The key text of a key press that brings no typed text (Enter, Escape,
// Backspace, Tab, Ctrl with a letter, the extended keys); empty for the rest,
// whose characters come as typed text. For Ctrl with a letter, code names the
// letter the keyboard's layout gives ("KeyA" for a).
std::string pc_key_for_code(std::string_view code, const KeyModifiers& modifiers);
// The key texts of typed text: printable ASCII only.
std::vector<std::string> pc_keys_for_text(std::string_view utf8_text);

}  // namespace updrift
