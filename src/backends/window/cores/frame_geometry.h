// Where the 320 x 200 screen goes in a window of any size: the largest
// rectangle of the CRT's 4:3 shape in the middle, the rest black. Sizes are in
// the drawable's own pixels, which on a HiDPI display are more than the
// window's size in screen units; the window's size plays no part.
#pragma once

namespace updrift {

struct PixelSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

struct FrameGeometry {
    PixelRect letterbox;  // empty when the drawable is
    // Each screen pixel first becomes a block of whole pixels at least as large
    // as it is shown; the smooth scale down to the letterbox then blends only
    // the one row or column where two blocks meet: sharp at any size. Zero
    // when the letterbox is itself a whole multiple, which needs no blending.
    PixelSize prescaled;
};

FrameGeometry frame_geometry(PixelSize drawable);

// The largest size of the CRT's 4:3 shape within limit.
PixelSize largest_crt_shape_within(PixelSize limit);

}  // namespace updrift
