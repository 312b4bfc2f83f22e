/*
 * Hashes a byte string in one pass with nettle and spells the digest as text, two characters for
 * each byte.
 */
#include "backends/headless/cores/sha256.h"

#include <nettle/sha2.h>

#include <array>
#include <cstdint>

namespace updrift::headless {

std::string sha256_hex(std::string_view bytes) {
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
    std::array<std::uint8_t, SHA256_DIGEST_SIZE> digest{};
    sha256_digest(&context, digest.size(), digest.data());
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * digest.size());
    for (const std::uint8_t byte : digest) {
        // The high half goes first: byte 58 gives '3' (58 >> 4), then 'a' (58 & 15 is 10).
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

}  // namespace updrift::headless
