/*
 * Fits a 4:3 rectangle into the drawable and centres it, then rounds its sides up to whole
 * multiples of the screen's size. The arithmetic is in integers, so an odd pixel left over goes to
 * the right or bottom.
 */
#include "backends/window/cores/frame_geometry.h"

#include <algorithm>

#include "platform/platform.h"

namespace updrift {

namespace {

constexpr int crt_aspect_width = 4;
constexpr int crt_aspect_height = 3;

PixelRect letterbox(PixelSize drawable) {
    const PixelSize size = largest_crt_shape_within(drawable);
    return {(drawable.width - size.width) / 2, (drawable.height - size.height) / 2, size.width,
            size.height};
}

int whole_multiple_at_least(int size, int unit) {
    // A width of 1440 gives 1759 / 320 = 5 blocks, so 1600. At least one block is kept even when a
    // tiny drawable's side rounds to 0.
    return unit * std::max(1, (size + unit - 1) / unit);
}

}  // namespace

PixelSize largest_crt_shape_within(PixelSize limit) {
    const int height = limit.width * crt_aspect_height / crt_aspect_width;
    // In 1920 x 1080 the full width would need 1440 rows, so the height decides: 1440 x 1080.
    if (height <= limit.height) return {limit.width, height};
    return {limit.height * crt_aspect_width / crt_aspect_height, limit.height};
}

FrameGeometry frame_geometry(PixelSize drawable) {
    FrameGeometry geometry;
    if (drawable.width <= 0 || drawable.height <= 0) return geometry;
    geometry.letterbox = letterbox(drawable);
    const PixelSize prescaled{whole_multiple_at_least(geometry.letterbox.width, screen_width),
                              whole_multiple_at_least(geometry.letterbox.height, screen_height)};
    if (prescaled.width != geometry.letterbox.width ||
        prescaled.height != geometry.letterbox.height) {
        geometry.prescaled = prescaled;
    }
    return geometry;
}

}  // namespace updrift
