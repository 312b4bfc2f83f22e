/*
 * Turns SDL key presses and typed text into PC key strings of one or two chars. A key press goes
 * through fixed control keys, then Ctrl with a letter, then the scan code table, and the first
 * match wins. Printable characters give an empty string there and come through the text function
 * instead, so a keystroke is not counted twice.
 */
#include "platform/sdl/pc_keys.h"

namespace updrift::backend {

namespace {

std::string character(char code) { return std::string(1, code); }

// The braces build a two-char string whose first char is NUL, so readers must go by its size, not
// by C string length.
std::string extended(int scan_code) { return std::string{'\0', static_cast<char>(scan_code)}; }

// The scan code of a key that the PC gave as code 0 and a scan code, or 0.
// The keypad gives the cursor keys while num lock is off.
int extended_scan_code(const SDL_Keysym& key) {
    // With num lock on, the keypad cases give 0, leaving the digit to arrive as typed text.
    const bool num_lock = (key.mod & KMOD_NUM) != 0;
    switch (key.scancode) {
    case SDL_SCANCODE_LEFT: return 75;
    case SDL_SCANCODE_RIGHT: return 77;
    case SDL_SCANCODE_UP: return 72;
    case SDL_SCANCODE_DOWN: return 80;
    case SDL_SCANCODE_HOME: return 71;
    case SDL_SCANCODE_END: return 79;
    case SDL_SCANCODE_PAGEUP: return 73;
    case SDL_SCANCODE_PAGEDOWN: return 81;
    case SDL_SCANCODE_INSERT: return 82;
    case SDL_SCANCODE_DELETE: return 83;
    case SDL_SCANCODE_KP_4: return num_lock ? 0 : 75;
    case SDL_SCANCODE_KP_6: return num_lock ? 0 : 77;
    case SDL_SCANCODE_KP_8: return num_lock ? 0 : 72;
    case SDL_SCANCODE_KP_2: return num_lock ? 0 : 80;
    case SDL_SCANCODE_KP_7: return num_lock ? 0 : 71;
    case SDL_SCANCODE_KP_1: return num_lock ? 0 : 79;
    case SDL_SCANCODE_KP_9: return num_lock ? 0 : 73;
    case SDL_SCANCODE_KP_3: return num_lock ? 0 : 81;
    case SDL_SCANCODE_KP_0: return num_lock ? 0 : 82;
    case SDL_SCANCODE_KP_PERIOD: return num_lock ? 0 : 83;
    // F11 and F12 don't continue the run below, which ends at 68 for F10.
    case SDL_SCANCODE_F11: return 133;
    case SDL_SCANCODE_F12: return 134;
    default: break;
    }
    if (key.scancode >= SDL_SCANCODE_F1 && key.scancode <= SDL_SCANCODE_F10)
        return 59 + (key.scancode - SDL_SCANCODE_F1);
    return 0;
}

}  // namespace

std::string pc_key_for_key_down(const SDL_Keysym& key) {
    const bool alt = (key.mod & KMOD_ALT) != 0;
    const bool ctrl = (key.mod & KMOD_CTRL) != 0;
    const bool shift = (key.mod & KMOD_SHIFT) != 0;
    switch (key.scancode) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return character('\r');
    case SDL_SCANCODE_ESCAPE: return character('\x1B');
    case SDL_SCANCODE_BACKSPACE: return character('\b');
    case SDL_SCANCODE_TAB: return shift ? extended(15) : character('\t');
    default: break;
    }
    // The letter follows the keyboard layout, as sym does: Ctrl+C gives 'c' - 'a' + 1 = 3.
    if (ctrl && !alt && key.sym >= SDLK_a && key.sym <= SDLK_z)
        return character(static_cast<char>(key.sym - SDLK_a + 1));
    const int scan_code = extended_scan_code(key);
    return scan_code != 0 ? extended(scan_code) : std::string();
}

std::vector<std::string> pc_keys_for_text(const char* utf8_text) {
    std::vector<std::string> keys;
    // Bytes of multi-byte UTF-8 characters fail the range test whether char is signed or not, so
    // "aé1" gives "a" and "1". The pointer must not be null.
    for (const char* c = utf8_text; *c != '\0'; ++c)
        if (*c >= ' ' && *c <= '~') keys.push_back(character(*c));
    return keys;
}

}  // namespace updrift::backend
