// Where the window goes on the desktop. A window larger than the desktop
// would put its title bar out of reach, and its drawable and textures would
// take memory for pixels nobody sees; so the window is fitted into the part
// of the desktop that windows may use. Sizes and places are in screen units,
// as the window manager gives them.
#pragma once

#include "backends/window/cores/frame_geometry.h"

namespace updrift {

// What the window manager puts around the window: the title bar and borders.
struct WindowBorders {
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
};

// The window as it is when the whole of it, borders and title bar too, lies
// within `usable`. Otherwise the largest 4:3 window, the shape of the
// screen it shows, that fits there and is no larger than the window was,
// centred there; never smaller than `minimum`, and on a desktop too small
// even for that, with its title bar still in view. An empty `usable`
// (nothing known) leaves the window as it is.
PixelRect window_within(PixelRect window, WindowBorders borders, PixelRect usable,
                        PixelSize minimum);

}  // namespace updrift
