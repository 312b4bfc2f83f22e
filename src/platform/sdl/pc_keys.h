// SDL's keys as the PC's keyboard gave them: a typed character, a control
// code, or code 0 and a scan code for an extended key.
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

namespace updrift::backend {

// The key text of a key press that brings no typed text (Enter, Escape,
// Backspace, Tab, Ctrl with a letter, the extended keys); empty for the rest.
std::string pc_key_for_key_down(const SDL_Keysym& key);
// The key texts of typed text: printable ASCII only.
std::vector<std::string> pc_keys_for_text(const char* utf8_text);

}  // namespace updrift::backend
