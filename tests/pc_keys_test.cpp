/*
 * Checks the two ways by which keyboard input becomes PC key texts. pc_key_for_code takes a key's
 * code name and the modifiers held, and serves cursor keys, function keys, control keys and Ctrl
 * with a letter. pc_keys_for_text takes typed characters and splits them into one key text each.
 * The cases also hold the two apart: where a key's character arrives as typed text, the first
 * gives an empty string, so one press does not count twice.
 */
#include "host/pc_keys.h"

#include <gtest/gtest.h>

#include <ostream>

namespace updrift {
namespace {

// Builds the two-character text of an extended key, code 0 and then the scan code. The braces list
// single characters, so the zero is kept as the first one.
std::string ext(int scan_code) { return std::string{'\0', static_cast<char>(scan_code)}; }

struct KeyCase {
    const char* code;
    KeyModifiers modifiers;
    // Empty when the key's code brings no key text.
    std::string pc_key;
};

std::ostream& operator<<(std::ostream& out, const KeyCase& c) {
    out << c.code;
    if (c.modifiers.shift) out << "_shift";
    if (c.modifiers.ctrl) out << "_ctrl";
    if (c.modifiers.alt) out << "_alt";
    if (c.modifiers.num_lock) out << "_numlock";
    return out;
}

constexpr KeyModifiers none{};
// The flags are given by position, as shift, ctrl, alt and num_lock, so a change in the order of
// the KeyModifiers fields would silently change what these constants mean.
constexpr KeyModifiers shift{true, false, false, false};
constexpr KeyModifiers ctrl{false, true, false, false};
constexpr KeyModifiers ctrl_alt{false, true, true, false};
constexpr KeyModifiers num_lock{false, false, false, true};

class PcKeyForCode : public ::testing::TestWithParam<KeyCase> {};

TEST_P(PcKeyForCode, GivesThePcsKeyText) {
    EXPECT_EQ(pc_key_for_code(GetParam().code, GetParam().modifiers), GetParam().pc_key);
}

// Ctrl with a letter gives the letter's place in the alphabet: A is 1 and Z is 26, or 0x1A. Code
// names match by exact case, so "Keya" gives nothing.
INSTANTIATE_TEST_SUITE_P(
    Keys, PcKeyForCode,
    ::testing::Values(KeyCase{"ArrowLeft", none, ext(75)}, KeyCase{"ArrowRight", none, ext(77)},
                      KeyCase{"ArrowUp", none, ext(72)}, KeyCase{"ArrowDown", none, ext(80)},
                      KeyCase{"Home", none, ext(71)}, KeyCase{"End", none, ext(79)},
                      KeyCase{"PageUp", none, ext(73)}, KeyCase{"PageDown", none, ext(81)},
                      KeyCase{"Insert", none, ext(82)}, KeyCase{"Delete", none, ext(83)},
                      KeyCase{"F1", none, ext(59)}, KeyCase{"F10", none, ext(68)},
                      KeyCase{"F11", none, ext(133)}, KeyCase{"F12", none, ext(134)},
                      // The keypad gives cursor keys with num lock off; with it on, its
                      // digits come as typed text.
                      KeyCase{"Numpad4", none, ext(75)}, KeyCase{"NumpadDecimal", none, ext(83)},
                      KeyCase{"Numpad4", num_lock, ""}, KeyCase{"Numpad5", none, ""},
                      KeyCase{"Enter", none, "\r"}, KeyCase{"NumpadEnter", none, "\r"},
                      KeyCase{"Escape", none, "\x1B"}, KeyCase{"Backspace", none, "\b"},
                      KeyCase{"Tab", none, "\t"}, KeyCase{"Tab", shift, ext(15)},
                      KeyCase{"KeyA", ctrl, "\x01"}, KeyCase{"KeyZ", ctrl, "\x1A"},
                      // AltGr arrives as Ctrl+Alt: its characters come as text.
                      KeyCase{"KeyQ", ctrl_alt, ""},
                      // Typed characters come as text, and unknown keys bring nothing.
                      KeyCase{"KeyA", none, ""}, KeyCase{"Digit1", ctrl, ""},
                      KeyCase{"ShiftLeft", shift, ""}, KeyCase{"", none, ""},
                      KeyCase{"Keya", ctrl, ""}));

// The two UTF-8 bytes of é are both dropped, not turned into two keys. Tab is dropped here too,
// since pc_key_for_code already gives it.
TEST(PcKeysForText, KeepsCaseAndDropsWhatThePcCouldNotType) {
    EXPECT_EQ(pc_keys_for_text("yY ~"), (std::vector<std::string>{"y", "Y", " ", "~"}));
    EXPECT_TRUE(pc_keys_for_text("\xC3\xA9").empty());  // é
    EXPECT_TRUE(pc_keys_for_text("\t\x7F").empty());
}

}  // namespace
}  // namespace updrift
