// SHA-256, from nettle, for the digests of the pictures a recording was
// played with. A digest names the pictures: a score server refuses a game
// played with other ones, so it must be a hash no one can match with other
// pictures on purpose, not a checksum.
#pragma once

#include <string>
#include <string_view>

namespace updrift::headless {

// The digest of a text: 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace updrift::headless
