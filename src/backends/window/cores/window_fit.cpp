/*
 * Returns a window that already fits, borders included, untouched; any other is shrunk if it is
 * too large, then centred in the room the borders leave. Window positions are those of the area
 * inside the borders.
 */
#include "backends/window/cores/window_fit.h"

#include <algorithm>

namespace updrift {

namespace {

bool lies_within(PixelRect window, WindowBorders borders, PixelRect usable) {
    return window.x - borders.left >= usable.x && window.y - borders.top >= usable.y &&
           window.x + window.width + borders.right <= usable.x + usable.width &&
           window.y + window.height + borders.bottom <= usable.y + usable.height;
}

// Centred in the room; a window larger than the room starts where it does,
// so that its title bar stays in view.
int centred(int room_start, int room_length, int length) {
    return room_start + std::max(0, (room_length - length) / 2);
}

}  // namespace

PixelRect window_within(PixelRect window, WindowBorders borders, PixelRect usable,
                        PixelSize minimum) {
    if (usable.width <= 0 || usable.height <= 0) return window;
    if (lies_within(window, borders, usable)) return window;
    // A usable 1024 x 768 at (0, 0) with only a top border, of 30, leaves room for 1024 x 738, so
    // a 1280 x 960 window becomes 984 x 738 at (20, 30).
    const PixelSize room{usable.width - borders.left - borders.right,
                         usable.height - borders.top - borders.bottom};
    PixelSize size{window.width, window.height};
    if (size.width > room.width || size.height > room.height) {
        size = largest_crt_shape_within(
            {std::min(size.width, room.width), std::min(size.height, room.height)});
        // The minimum may exceed the room; centred() then starts the window at the room's edge.
        size = {std::max(size.width, minimum.width), std::max(size.height, minimum.height)};
    }
    return {centred(usable.x + borders.left, room.width, size.width),
            centred(usable.y + borders.top, room.height, size.height), size.width, size.height};
}

}  // namespace updrift
