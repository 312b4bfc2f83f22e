// The screen at the size the window shows it, for a renderer that draws with
// the processor: each screen pixel becomes a block of whole pixels at least
// as large as it is shown, scaled smoothly down to the letterbox, which
// blends only the one row or column where two blocks meet. The same picture
// the accelerated renderer makes from textures, made in one pass: most rows
// are copies of the row above, so it costs little more than the copy.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/frame_geometry.h"
#include "platform/platform.h"

namespace updrift {

// The palette's 6-bit colours as 8-bit ARGB, opaque.
std::array<std::uint32_t, 256> argb_colours(const Palette& palette);

class ScreenScaler {
public:
    // Fills out, size.width by size.height ARGB pixels with pitch_pixels from
    // row to row, with the 320 x 200 pixels through the palette.
    void scale(std::span<const std::uint8_t> pixels, const Palette& palette, PixelSize size,
               std::uint32_t* out, int pitch_pixels);

    // How one pixel of the output is made along one direction: from the
    // source pixel first, blended towards second by weight / 256.
    struct Tap {
        int first = 0;
        int second = 0;
        int weight = 0;  // 0 to 256
    };
    static std::vector<Tap> taps(int source_size, int shown_size);

private:
    void make_taps(PixelSize size);

    PixelSize size_;
    std::vector<Tap> column_taps_;
    std::vector<Tap> row_taps_;
    std::vector<std::uint32_t> wide_rows_;  // each screen row at the shown width
};

}  // namespace updrift
