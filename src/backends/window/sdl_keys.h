// SDL's key presses named as the shared PC key table names them.
#pragma once

#include <SDL.h>

#include <string>
#include <string_view>

#include "host/pc_keys.h"

namespace updrift::window {

// The KeyboardEvent.code name of the key that went down; for the letters the
// one the keyboard's layout gives, so that Ctrl+A is Ctrl+A on any layout.
// Empty for keys the PC table does not use.
std::string_view key_code_name(const SDL_Keysym& key);
KeyModifiers key_modifiers(Uint16 sdl_modifiers);
// The key text of a key press that brings no typed text; empty for the rest.
std::string pc_key_for_key_down(const SDL_Keysym& key);

}  // namespace updrift::window
