/*
 * Checks how an SDL key press becomes the key text the game reads. Each case builds an SDL_Keysym
 * from a scancode, a key symbol and modifier flags, passes it to pc_key_for_key_down and compares
 * the returned string. That string is one character, a zero byte with a scan code for extended
 * keys, or empty when the press gives no text.
 */
#include "backends/window/sdl_keys.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>

namespace updrift::window {
namespace {

struct SdlKeyCase {
    SDL_Scancode scancode;
    SDL_Keycode sym;
    Uint16 mod;
    std::string pc_key;
};

// Names a case in failure messages, turning anything but letters and digits into '_': keypad 7
// becomes "Keypad_7_mod0". The cast to unsigned char is needed because std::isalnum is undefined
// for negative values.
std::ostream& operator<<(std::ostream& out, const SdlKeyCase& c) {
    std::string name = SDL_GetScancodeName(c.scancode);
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return out << name << "_mod" << c.mod;
}

// Builds the two-character text of an extended key. The braces keep the zero byte, and the cast
// keeps the byte of codes above 127, such as 134 for F12.
std::string ext(int scan_code) { return std::string{'\0', static_cast<char>(scan_code)}; }

class SdlKeyDown : public ::testing::TestWithParam<SdlKeyCase> {};

// Every SDL key the game reads reaches the shared table under its right name.
TEST_P(SdlKeyDown, GivesThePcsKeyText) {
    // Zeroed first, so the fields the cases don't set have a known value.
    SDL_Keysym key{};
    key.scancode = GetParam().scancode;
    key.sym = GetParam().sym;
    key.mod = GetParam().mod;
    EXPECT_EQ(pc_key_for_key_down(key), GetParam().pc_key);
}

// Keypad 7 without Num Lock gives the same 71 as Home, while keypad 4 with Num Lock gives nothing.
// Shift+Tab is the extended code 15. F12 is 134, so the function keys don't simply count up from
// F1's 59. Ctrl with a letter gives its place in the alphabet, 3 for C, but a plain letter or
// Shift alone gives an empty text.
INSTANTIATE_TEST_SUITE_P(
    Keys, SdlKeyDown,
    ::testing::Values(SdlKeyCase{SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_NONE, ext(75)},
                      SdlKeyCase{SDL_SCANCODE_RIGHT, SDLK_RIGHT, KMOD_NONE, ext(77)},
                      SdlKeyCase{SDL_SCANCODE_UP, SDLK_UP, KMOD_NONE, ext(72)},
                      SdlKeyCase{SDL_SCANCODE_DOWN, SDLK_DOWN, KMOD_NONE, ext(80)},
                      SdlKeyCase{SDL_SCANCODE_HOME, SDLK_HOME, KMOD_NONE, ext(71)},
                      SdlKeyCase{SDL_SCANCODE_END, SDLK_END, KMOD_NONE, ext(79)},
                      SdlKeyCase{SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, KMOD_NONE, ext(73)},
                      SdlKeyCase{SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, KMOD_NONE, ext(81)},
                      SdlKeyCase{SDL_SCANCODE_INSERT, SDLK_INSERT, KMOD_NONE, ext(82)},
                      SdlKeyCase{SDL_SCANCODE_DELETE, SDLK_DELETE, KMOD_NONE, ext(83)},
                      SdlKeyCase{SDL_SCANCODE_F1, SDLK_F1, KMOD_NONE, ext(59)},
                      SdlKeyCase{SDL_SCANCODE_F12, SDLK_F12, KMOD_NONE, ext(134)},
                      SdlKeyCase{SDL_SCANCODE_KP_7, SDLK_KP_7, KMOD_NONE, ext(71)},
                      SdlKeyCase{SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, KMOD_NONE, ext(83)},
                      SdlKeyCase{SDL_SCANCODE_KP_4, SDLK_KP_4, KMOD_NUM, ""},
                      SdlKeyCase{SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_NONE, "\r"},
                      SdlKeyCase{SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_NONE, "\r"},
                      SdlKeyCase{SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_NONE, "\x1B"},
                      SdlKeyCase{SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_NONE, "\b"},
                      SdlKeyCase{SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LSHIFT, ext(15)},
                      SdlKeyCase{SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL, "\x03"},
                      // A layout that puts A where Q is: Ctrl+A still gives 1.
                      SdlKeyCase{SDL_SCANCODE_Q, SDLK_a, KMOD_RCTRL, "\x01"},
                      SdlKeyCase{SDL_SCANCODE_A, SDLK_a, KMOD_NONE, ""},
                      SdlKeyCase{SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT, ""}));

}  // namespace
}  // namespace updrift::window
