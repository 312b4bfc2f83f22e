/*
 * Turns key presses and typed text into key strings of one or two bytes, without keeping any
 * state. pc_key_for_code tries the fixed keys first, then Ctrl with a letter, then the two scan
 * code tables, and gives an empty string when none applies. pc_keys_for_text makes one string for
 * each printable character typed.
 */
#include "host/pc_keys.h"

#include <algorithm>
#include <array>

namespace updrift {

namespace {

std::string character(char code) { return std::string(1, code); }

// The first byte is zero, so these strings must be handled by their length, never as C strings.
std::string extended(int scan_code) { return std::string{'\0', static_cast<char>(scan_code)}; }

struct ScanCode {
    std::string_view code;
    int scan_code;
};

// The keys the PC gave as code 0 and a scan code.
constexpr std::array<ScanCode, 22> extended_keys{{
    {"ArrowLeft", 75}, {"ArrowRight", 77}, {"ArrowUp", 72},  {"ArrowDown", 80}, {"Home", 71},
    {"End", 79},       {"PageUp", 73},     {"PageDown", 81}, {"Insert", 82},    {"Delete", 83},
    {"F1", 59},        {"F2", 60},         {"F3", 61},       {"F4", 62},        {"F5", 63},
    {"F6", 64},        {"F7", 65},         {"F8", 66},       {"F9", 67},        {"F10", 68},
    {"F11", 133},      {"F12", 134},
}};

// The keypad's digits and point give the cursor keys while num lock is off.
constexpr std::array<ScanCode, 10> keypad_cursor_keys{{
    {"Numpad4", 75},
    {"Numpad6", 77},
    {"Numpad8", 72},
    {"Numpad2", 80},
    {"Numpad7", 71},
    {"Numpad1", 79},
    {"Numpad9", 73},
    {"Numpad3", 81},
    {"Numpad0", 82},
    {"NumpadDecimal", 83},
}};

template <std::size_t n>
int scan_code_in(const std::array<ScanCode, n>& table, std::string_view code) {
    const auto found = std::find_if(table.begin(), table.end(),
                                    [code](const ScanCode& key) { return key.code == code; });
    // 0 can mean "not found" because no table entry uses it as a scan code.
    return found == table.end() ? 0 : found->scan_code;
}

// Ctrl with a letter gives its control code, 1 for A to 26 for Z.
char control_code(std::string_view code) {
    // "KeyC" gives 67 - 65 + 1 = 3; the 0 for other names makes the caller go on to the tables.
    if (code.size() != 4 || code.substr(0, 3) != "Key") return 0;
    const char letter = code[3];
    return letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter - 'A' + 1) : 0;
}

}  // namespace

std::string pc_key_for_code(std::string_view code, const KeyModifiers& modifiers) {
    if (code == "Enter" || code == "NumpadEnter") return character('\r');
    if (code == "Escape") return character('\x1B');
    if (code == "Backspace") return character('\b');
    if (code == "Tab") return modifiers.shift ? extended(15) : character('\t');
    if (modifiers.ctrl && !modifiers.alt) {
        if (const char control = control_code(code)) return character(control);
    }
    int scan_code = scan_code_in(extended_keys, code);
    // With num lock off, Numpad4 gives 75 just as ArrowLeft does; with it on, the result stays
    // empty.
    if (scan_code == 0 && !modifiers.num_lock) scan_code = scan_code_in(keypad_cursor_keys, code);
    return scan_code != 0 ? extended(scan_code) : std::string();
}

std::vector<std::string> pc_keys_for_text(std::string_view utf8_text) {
    std::vector<std::string> keys;
    // The bytes of a multi-byte UTF-8 character fail this test whether char is signed or not, so
    // no part of one passes as ASCII.
    for (const char c : utf8_text)
        if (c >= ' ' && c <= '~') keys.push_back(character(c));
    return keys;
}

}  // namespace updrift
