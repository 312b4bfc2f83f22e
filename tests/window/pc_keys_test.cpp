/*
 * Checks how SDL key presses and typed text become the key texts of a PC, by calling the two
 * mapping functions directly with no window open. The two share the work: a press gives a text for
 * arrows, function and control keys, and an empty one for keys whose character arrives as text
 * input. That split keeps a typed letter from counting twice.
 */
#include <gtest/gtest.h>

#include "platform/sdl/pc_keys.h"

namespace updrift::backend {
namespace {

// With only a scancode given, sym stays SDLK_UNKNOWN, so those cases show that the scancode alone
// is enough.
SDL_Keysym key(SDL_Scancode scancode, SDL_Keycode sym = SDLK_UNKNOWN, Uint16 mod = KMOD_NONE) {
    SDL_Keysym k{};
    k.scancode = scancode;
    k.sym = sym;
    k.mod = mod;
    return k;
}

// Built from a character list because a literal starting with \0 would end at once and give an
// empty string. Codes above 127, such as 133 for F11, keep their byte value through the cast.
std::string ext(int scan_code) { return std::string{'\0', static_cast<char>(scan_code)}; }

TEST(PcKeys, KeyPressesGiveThePcsCodes) {
    const std::pair<SDL_Keysym, std::string> cases[] = {
        {key(SDL_SCANCODE_LEFT), ext(75)},
        {key(SDL_SCANCODE_RIGHT), ext(77)},
        {key(SDL_SCANCODE_UP), ext(72)},
        {key(SDL_SCANCODE_DOWN), ext(80)},
        {key(SDL_SCANCODE_HOME), ext(71)},
        {key(SDL_SCANCODE_END), ext(79)},
        {key(SDL_SCANCODE_PAGEUP), ext(73)},
        {key(SDL_SCANCODE_PAGEDOWN), ext(81)},
        {key(SDL_SCANCODE_INSERT), ext(82)},
        {key(SDL_SCANCODE_DELETE), ext(83)},
        {key(SDL_SCANCODE_F1), ext(59)},
        {key(SDL_SCANCODE_F10), ext(68)},
        {key(SDL_SCANCODE_F11), ext(133)},
        {key(SDL_SCANCODE_F12), ext(134)},
        {key(SDL_SCANCODE_KP_4), ext(75)},                  // keypad arrows with num lock off
        {key(SDL_SCANCODE_KP_4, SDLK_KP_4, KMOD_NUM), ""},  // with it on, the digit comes as text
        {key(SDL_SCANCODE_RETURN), "\r"},
        {key(SDL_SCANCODE_KP_ENTER), "\r"},
        {key(SDL_SCANCODE_ESCAPE), "\x1B"},
        {key(SDL_SCANCODE_BACKSPACE), "\b"},
        {key(SDL_SCANCODE_TAB), "\t"},
        {key(SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LSHIFT), ext(15)},
        {key(SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL), "\x03"},
        {key(SDL_SCANCODE_A, SDLK_a), ""},  // typed characters come as text input
        {key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT), ""},
    };
    for (const auto& [pressed, expected] : cases)
        EXPECT_EQ(pc_key_for_key_down(pressed), expected) << SDL_GetScancodeName(pressed.scancode);
}

TEST(PcKeys, TypedTextKeepsCaseAndDropsWhatThePcCouldNotType) {
    EXPECT_EQ(pc_keys_for_text("yY ~"), (std::vector<std::string>{"y", "Y", " ", "~"}));
    // These two bytes are one character in UTF-8; it must vanish whole, not turn into two keys.
    EXPECT_TRUE(pc_keys_for_text("\xC3\xA9").empty());  // é
}

}  // namespace
}  // namespace updrift::backend
