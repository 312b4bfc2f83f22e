/*
 * Translates an SDL key press in two stages: key_code_name() and key_modifiers() describe the key
 * and what is held with it, and pc_key_for_key_down() looks both up in the shared table. Letters
 * go by the symbol the layout gives, the other keys by their place on the keyboard. The names are
 * string literals, so a returned view stays valid.
 */
#include "backends/window/sdl_keys.h"

#include <algorithm>
#include <array>

namespace updrift::window {

namespace {

struct NamedScancode {
    SDL_Scancode scancode;
    std::string_view code;
};

// An entry added here needs the count raised too, or the list will not compile.
constexpr std::array<NamedScancode, 38> named_scancodes{{
    {SDL_SCANCODE_RETURN, "Enter"},
    {SDL_SCANCODE_KP_ENTER, "NumpadEnter"},
    {SDL_SCANCODE_ESCAPE, "Escape"},
    {SDL_SCANCODE_BACKSPACE, "Backspace"},
    {SDL_SCANCODE_TAB, "Tab"},
    {SDL_SCANCODE_LEFT, "ArrowLeft"},
    {SDL_SCANCODE_RIGHT, "ArrowRight"},
    {SDL_SCANCODE_UP, "ArrowUp"},
    {SDL_SCANCODE_DOWN, "ArrowDown"},
    {SDL_SCANCODE_HOME, "Home"},
    {SDL_SCANCODE_END, "End"},
    {SDL_SCANCODE_PAGEUP, "PageUp"},
    {SDL_SCANCODE_PAGEDOWN, "PageDown"},
    {SDL_SCANCODE_INSERT, "Insert"},
    {SDL_SCANCODE_DELETE, "Delete"},
    {SDL_SCANCODE_F1, "F1"},
    {SDL_SCANCODE_F2, "F2"},
    {SDL_SCANCODE_F3, "F3"},
    {SDL_SCANCODE_F4, "F4"},
    {SDL_SCANCODE_F5, "F5"},
    {SDL_SCANCODE_F6, "F6"},
    {SDL_SCANCODE_F7, "F7"},
    {SDL_SCANCODE_F8, "F8"},
    {SDL_SCANCODE_F9, "F9"},
    {SDL_SCANCODE_F10, "F10"},
    {SDL_SCANCODE_F11, "F11"},
    {SDL_SCANCODE_F12, "F12"},
    {SDL_SCANCODE_KP_0, "Numpad0"},
    {SDL_SCANCODE_KP_1, "Numpad1"},
    {SDL_SCANCODE_KP_2, "Numpad2"},
    {SDL_SCANCODE_KP_3, "Numpad3"},
    {SDL_SCANCODE_KP_4, "Numpad4"},
    {SDL_SCANCODE_KP_5, "Numpad5"},
    {SDL_SCANCODE_KP_6, "Numpad6"},
    {SDL_SCANCODE_KP_7, "Numpad7"},
    {SDL_SCANCODE_KP_8, "Numpad8"},
    {SDL_SCANCODE_KP_9, "Numpad9"},
    {SDL_SCANCODE_KP_PERIOD, "NumpadDecimal"},
}};

constexpr std::array<std::string_view, 26> letter_codes{
    "KeyA", "KeyB", "KeyC", "KeyD", "KeyE", "KeyF", "KeyG", "KeyH", "KeyI",
    "KeyJ", "KeyK", "KeyL", "KeyM", "KeyN", "KeyO", "KeyP", "KeyQ", "KeyR",
    "KeyS", "KeyT", "KeyU", "KeyV", "KeyW", "KeyX", "KeyY", "KeyZ",
};

}  // namespace

std::string_view key_code_name(const SDL_Keysym& key) {
    // SDL numbers these symbols as ASCII does, 97 to 122, so the difference is the index. On an
    // AZERTY layout the key at Q's place gives SDLK_a, and so KeyA. Any other symbol goes on to
    // the table, which holds no letters.
    if (key.sym >= SDLK_a && key.sym <= SDLK_z) return letter_codes[key.sym - SDLK_a];
    const auto found =
        std::find_if(named_scancodes.begin(), named_scancodes.end(),
                     [&key](const NamedScancode& named) { return named.scancode == key.scancode; });
    return found == named_scancodes.end() ? std::string_view() : found->code;
}

KeyModifiers key_modifiers(Uint16 sdl_modifiers) {
    // The Shift, Ctrl and Alt masks each hold a left and a right bit, so either key counts.
    return KeyModifiers{(sdl_modifiers & KMOD_SHIFT) != 0, (sdl_modifiers & KMOD_CTRL) != 0,
                        (sdl_modifiers & KMOD_ALT) != 0, (sdl_modifiers & KMOD_NUM) != 0};
}

std::string pc_key_for_key_down(const SDL_Keysym& key) {
    return pc_key_for_code(key_code_name(key), key_modifiers(key.mod));
}

}  // namespace updrift::window
