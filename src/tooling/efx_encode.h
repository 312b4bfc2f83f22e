// The picture tool's encoder: a PNG of at most 320 x 200 pixels and 256
// colours read into colour numbers and a colour table, and written as the
// bytes of an .efx picture. Shared by updrift-efx and its fuzz target.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tooling/efx_writer.h"

namespace updrift::efx {

struct PngPicture {
    int width = 0;
    int height = 0;
    bool indexed = false;
    std::vector<std::uint8_t> pixels;  // one byte per pixel, row by row
    std::vector<std::uint8_t> rgba;    // four bytes per pixel when not indexed
    std::vector<Rgb8> colours;         // the colour table
    std::string error;
    bool transparency_dropped = false;
};

// Reads the bytes of a PNG file. An indexed PNG keeps its colour numbers;
// grey and RGB(A) PNGs, all opaque, get colour numbers in the order the
// colours first appear. False, with picture.error set, for a damaged PNG or
// one the game cannot show.
bool read_png(std::string_view bytes, PngPicture& picture);

// The .efx file of the picture, as write_efx_bytes lays it out: GIF87a, no
// comment, the rows top to bottom.
bool encode_efx(const PngPicture& picture, std::string& bytes, std::string& error);

}  // namespace updrift::efx
