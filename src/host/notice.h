// A line the back end itself says to the player over the game's picture,
// such as the end of a replay: a full-screen window shows no title bar to
// carry it. It goes on a copy of the screen that is shown, never into the
// game's own, so the game and its traces are as they were.
#pragma once

#include <string_view>

#include "platform/platform.h"

namespace updrift {

// The notice's band: the bottom rows of the screen, one text row high with
// a pixel above and below.
constexpr int notice_band_rows = 12;

// Writes text, centred and cut to the 40 characters a row holds, on a band
// across the bottom of screen: in the palette's lightest colour on its
// darkest, whatever colours the game has set.
void paint_notice(Display& screen, std::string_view text);

}  // namespace updrift
