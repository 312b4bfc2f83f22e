// libFuzzer target for `updrift-efx encode`: any bytes as the PNG to read.
// A PNG the tool accepts is written as an .efx picture, which the game's
// loader must then show exactly: every pixel's colour number in place and
// the colour table in the palette.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "picture/picture.h"
#include "tooling/efx_encode.h"

namespace {

using namespace updrift;

void check_shown(const efx::PngPicture& picture) {
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            if (display.pixels[static_cast<std::size_t>(y * screen_width + x)] !=
                picture.pixels[static_cast<std::size_t>(y * picture.width + x)])
                fuzzing::fail("a pixel of the encoded picture is shown wrong");
    for (std::size_t i = 0; i < picture.colours.size(); ++i)
        for (std::size_t c = 0; c < 3; ++c)
            if (display.palette[i][c] != picture.colours[i][c] / 4)
                fuzzing::fail("a colour of the encoded picture is shown wrong");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    efx::PngPicture picture;
    if (!efx::read_png(std::string_view(reinterpret_cast<const char*>(data), size), picture)) {
        if (picture.error.empty()) fuzzing::fail("a PNG refused without a reason");
        return 0;
    }
    std::string efx_bytes, error;
    if (!efx::encode_efx(picture, efx_bytes, error))
        fuzzing::fail("an accepted PNG does not encode");
    const std::string& file = fuzzing::memory_file(
        reinterpret_cast<const std::uint8_t*>(efx_bytes.data()), efx_bytes.size());
    const ProgramExit end = fuzzing::run_game_part([&] { load_image(file); });
    if (std::string(end.reason) != "returned") fuzzing::fail("the game refused an encoded picture");
    check_shown(picture);
    return 0;
}

// ---- Mutations that keep a PNG readable ----
// libpng refuses a chunk whose CRC is wrong, and nearly every byte mutation
// spoils one; inflating damaged image data fails as quickly. So half of the
// mutations change the image data inflated, and every mutation is followed
// by fresh CRCs.

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

namespace {

constexpr std::size_t signature_bytes = 8;

struct Chunk {
    std::string type;
    std::string data;
};

std::uint32_t big_endian(const std::uint8_t* bytes) {
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 |
           std::uint32_t(bytes[2]) << 8 | bytes[3];
}

void put_big_endian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// The chunks as far as they are whole; false when the signature is missing.
bool split_chunks(const std::uint8_t* data, std::size_t size, std::vector<Chunk>& chunks) {
    if (size < signature_bytes) return false;
    std::size_t at = signature_bytes;
    while (at + 12 <= size) {
        const std::size_t length = big_endian(data + at);
        if (length > size - at - 12) break;
        chunks.push_back({std::string(reinterpret_cast<const char*>(data + at + 4), 4),
                          std::string(reinterpret_cast<const char*>(data + at + 8), length)});
        at += 12 + length;
    }
    return true;
}

std::string join_chunks(const std::uint8_t* signature, const std::vector<Chunk>& chunks) {
    std::string out(reinterpret_cast<const char*>(signature), signature_bytes);
    for (const Chunk& chunk : chunks) {
        put_big_endian(out, static_cast<std::uint32_t>(chunk.data.size()));
        const std::string typed = chunk.type + chunk.data;
        out += typed;
        put_big_endian(
            out, static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(typed.data()),
                                                    static_cast<uInt>(typed.size()))));
    }
    return out;
}

// All image data inflated, mutated as raw rows, and deflated into one chunk.
void mutate_image_data(std::vector<Chunk>& chunks, std::size_t max_size) {
    std::string compressed;
    std::size_t first = chunks.size();
    for (std::size_t i = 0; i < chunks.size(); ++i)
        if (chunks[i].type == "IDAT") {
            compressed += chunks[i].data;
            first = std::min(first, i);
        }
    // Kept from one mutation to the next: a buffer this large would come
    // fresh from the system, page by page, every time.
    static std::vector<std::uint8_t> raw;
    raw.resize(std::max<std::size_t>(4 * max_size, 1024));
    uLongf raw_size = static_cast<uLongf>(raw.size());
    if (first == chunks.size() ||
        ::uncompress(raw.data(), &raw_size, reinterpret_cast<const Bytef*>(compressed.data()),
                     static_cast<uLong>(compressed.size())) != Z_OK)
        return;
    raw_size = LLVMFuzzerMutate(raw.data(), raw_size, raw.size());
    static std::vector<std::uint8_t> packed;
    packed.resize(::compressBound(raw_size));
    uLongf packed_size = static_cast<uLongf>(packed.size());
    if (::compress(packed.data(), &packed_size, raw.data(), raw_size) != Z_OK) return;
    std::vector<Chunk> rebuilt;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        if (i == first)
            rebuilt.push_back(
                {"IDAT", std::string(reinterpret_cast<const char*>(packed.data()), packed_size)});
        else if (chunks[i].type != "IDAT") rebuilt.push_back(chunks[i]);
    }
    chunks = rebuilt;
}

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned int seed) {
    std::vector<Chunk> chunks;
    if (seed % 2 == 0 && split_chunks(data, size, chunks)) {
        mutate_image_data(chunks, max_size);
    } else {
        size = LLVMFuzzerMutate(data, size, max_size);
        chunks.clear();
        if (!split_chunks(data, size, chunks)) return size;
    }
    const std::string fixed = join_chunks(data, chunks);
    if (fixed.size() > max_size) return size;
    std::memcpy(data, fixed.data(), fixed.size());
    return fixed.size();
}
