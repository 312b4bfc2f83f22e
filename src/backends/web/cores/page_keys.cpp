/*
 * Packs the keys offered at a wait into one string and one byte array, and tests whether a text
 * has the form of a PC key.
 */
#include "backends/web/cores/page_keys.h"

namespace updrift::web {

OfferedKeysForPage offered_keys_for_page(Awaited awaited) {
    OfferedKeysForPage packed{std::string(awaited_name(awaited)), {}, {}};
    for (const OfferedKey& offered : offered_keys(awaited)) {
        if (!packed.labels.empty()) packed.labels += '\n';
        packed.labels += offered.label;
        // The length lets a reader pass over a code 0: the key text 0, 75 is packed as 2, 0, 75.
        packed.keys.push_back(static_cast<std::uint8_t>(offered.pc_key.size()));
        packed.keys.insert(packed.keys.end(), offered.pc_key.begin(), offered.pc_key.end());
    }
    return packed;
}

bool is_pc_key_text(std::string_view key) {
    if (key.size() == 1) {
        const auto code = static_cast<unsigned char>(key[0]);
        return code > 0 && code < 0x80;
    }
    return key.size() == 2 && key[0] == '\0' && key[1] != '\0';
}

}  // namespace updrift::web
