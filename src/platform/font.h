// The 8 x 8 character font of the text grid.
#pragma once

#include <array>
#include <cstdint>

namespace updrift {

// One glyph per character code 0 to 127: eight rows from the top, bit 7 the
// leftmost pixel. Codes without a glyph are blank.
using Glyph = std::array<std::uint8_t, 8>;
extern const std::array<Glyph, 128> font_glyphs;

}  // namespace updrift
