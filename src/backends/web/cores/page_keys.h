// What the page's controls (touch buttons, pads, gamepads) and the game's
// side say to each other about keys, in plain code that is tested anywhere:
// the keys offered at a wait, packed for the page, and which key texts the
// page may type.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/awaited_keys.h"

namespace updrift::web {

// The keys offered while the game waits for awaited, for the page: the
// labels one to a line, and each key's text after its length in one byte, as
// a key text may hold a character of code 0.
struct OfferedKeysForPage {
    std::string name;  // awaited_name()
    std::string labels;
    std::vector<std::uint8_t> keys;
};
OfferedKeysForPage offered_keys_for_page(Awaited awaited);

// Whether key is a key text the PC's keyboard could give: one character of
// code 1 to 127, or code 0 and a scan code. The page's controls may type no
// other.
bool is_pc_key_text(std::string_view key);

}  // namespace updrift::web
