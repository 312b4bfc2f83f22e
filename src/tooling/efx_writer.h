// The one writer of .efx files: the pictures make_pictures draws for the
// game and the ones updrift-efx encodes from a PNG both come out of here, so
// that every .efx this project makes has the layout the game's loader reads.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace updrift::efx {

using Rgb8 = std::array<std::uint8_t, 3>;

// What may differ between two .efx files beyond their pixels and colours.
struct EfxOptions {
    bool gif89 = false;       // "GIF89a" in the header; "GIF87a" otherwise
    bool interlaced = false;  // the rows stored in GIF's four passes
    std::string comment;      // a comment extension before the image, when not empty
};

// A picture's colour numbers, row by row from the top, and the colour table
// they index.
struct EfxPicture {
    int width = 0;
    int height = 0;
    std::span<const std::uint8_t> pixels;  // width * height bytes
    std::span<const Rgb8> colours;         // 1 to 256 entries
};

// The bytes of the picture's .efx file: aspect byte 0, background colour 0,
// one global colour table (the colours, padded with black to a power of two
// entries), then the image at (0, 0) with no local table. False, with bytes
// empty and error set, for a picture that does not fit the format or when
// giflib fails.
bool write_efx_bytes(const EfxPicture& picture, const EfxOptions& options, std::string& bytes,
                     std::string& error);

}  // namespace updrift::efx
