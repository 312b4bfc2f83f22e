// The web page as the back end: the screen on a canvas, keys from the page,
// the speaker through Web Audio, and the high-score file kept in the browser.
#pragma once

#include "host/backend.h"

namespace updrift {

// For backend::use() before the game starts.
backend::Backend& web_backend();

// The page is told that the program has ended, with its exit status.
void tell_page_game_ended(int status);

}  // namespace updrift
