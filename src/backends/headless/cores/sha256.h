// SHA-256 (FIPS 180-4), for the digests of the pictures a recording was
// played with. A digest names the pictures: a score server refuses a game
// played with other ones, so it must be a hash no one can match with other
// pictures on purpose, not a checksum.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace updrift::headless {

class Sha256 {
public:
    Sha256();
    void add(const void* bytes, std::size_t count);
    void add(std::string_view bytes) { add(bytes.data(), bytes.size()); }
    // The digest of everything added; the object is spent afterwards.
    std::array<std::uint8_t, 32> finish();

private:
    void take_block(const std::uint8_t* block);
    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> block_{};
    std::size_t block_used_ = 0;
    std::uint64_t total_bytes_ = 0;
};

// 64 lower-case hexadecimal digits.
std::string hex_text(const std::array<std::uint8_t, 32>& digest);

// The digest of a text, as hex_text gives it.
std::string sha256_hex(std::string_view bytes);

}  // namespace updrift::headless
