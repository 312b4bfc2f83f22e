// The game's icon for the window's title bar and task switcher, carried
// inside the program: drawn at build time from the game's own art, like the
// icons an install puts in the desktop's icon theme.
#pragma once

#include <array>
#include <cstdint>

namespace updrift {

constexpr int window_icon_size = 64;  // pixels, square
constexpr int window_icon_bytes = window_icon_size * window_icon_size * 4;

// Row by row from the top, four bytes a pixel: red, green, blue, alpha
// (not premultiplied).
extern const std::array<std::uint8_t, window_icon_bytes> window_icon_rgba;

}  // namespace updrift
