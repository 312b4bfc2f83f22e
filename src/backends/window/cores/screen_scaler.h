// The screen at the size the window shows it, for a renderer that draws with
// the processor: each screen pixel becomes a block of whole pixels at least
// as large as it is shown, scaled smoothly down to the letterbox, which
// blends only the one row or column where two blocks meet. The same picture
// the accelerated renderer makes from textures, made in one pass: most rows
// are copies of the row above, and only the rows of screen rows that changed
// are made again, so a frame costs about what it changed.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "backends/window/cores/frame_geometry.h"
#include "platform/platform.h"

namespace updrift {

// The palette's 6-bit colours as 8-bit ARGB, opaque.
std::array<std::uint32_t, 256> argb_colours(const Palette& palette);

// A run of shown rows, first to end (not included).
struct RowSpan {
    int first = 0;
    int end = 0;
    bool operator==(const RowSpan&) const = default;
};

class ScreenScaler {
public:
    // Takes the 320 x 200 pixels, shown through the palette at size, and
    // gives the runs of shown rows, top to bottom, that depend on screen rows
    // changed since the last update: all of them after a change of size or
    // palette, or after forget().
    const std::vector<RowSpan>& update(std::span<const std::uint8_t> pixels, const Palette& palette,
                                       PixelSize size);
    // Makes the shown rows of a run, as of the last update, into out, where
    // row rows.first begins; rows are pitch_pixels apart.
    void make_rows(RowSpan rows, std::uint32_t* out, int pitch_pixels) const;
    // The next update gives every row (the picture shown was lost).
    void forget() { has_picture_ = false; }
    // Fills out, size.width by size.height pixels with pitch_pixels from row
    // to row, with the whole picture.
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
    void find_changed_screen_rows(std::span<const std::uint8_t> pixels, const Palette& palette);
    void make_wide_row(int y, const std::uint8_t* source,
                       const std::array<std::uint32_t, 256>& colours);
    void make_shown_row(int y, std::uint32_t* row) const;

    PixelSize size_;
    std::vector<Tap> column_taps_;
    std::vector<Tap> row_taps_;
    std::vector<std::uint32_t> wide_rows_;  // each screen row at the shown width
    bool has_picture_ = false;
    std::vector<std::uint8_t> last_pixels_;
    Palette last_palette_{};
    std::array<bool, screen_height> screen_row_changed_{};
    std::vector<RowSpan> changed_runs_;
};

}  // namespace updrift
