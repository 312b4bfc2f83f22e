// The window on a thread of its own, as the PC's display and keyboard worked
// beside the program: it handles the window's events, presents the screen at
// the display's refresh and collects keys. The game's thread only hands it a
// copy of the screen and takes the keys, so however slow presenting is, it
// never holds the game up. The game's thread makes no SDL call at all, so a
// display that goes away is only ever noticed on the window's thread.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "backends/window/window_options.h"
#include "platform/platform.h"

namespace updrift::window {

// Opens the window and waits until it shows; gives the empty text, or why
// it could not.
std::string open_window(const WindowOptions& options);

// The game's thread never waits for the window thread, which may be slow to
// get the processor back on a busy machine: it only tries the link's lock,
// and tries again later when the window has it.

// What the window has for the game since it last asked; nothing when the
// window has the link.
struct WindowNews {
    std::vector<std::string> keys;  // oldest first
    bool closed = false;            // the player closed the window
    std::string lost;               // why the window went away, if it did
};
WindowNews take_news();
// Waits up to limit for keys, a close or a loss.
void wait_for_news(std::chrono::milliseconds limit);

// The game hands its screen over whenever it begins to wait, saying when it
// wakes again (infinity while it waits for a key); a screen like the last
// one costs only the comparison. False when the window has the link.
bool hand_over_screen(const Display& screen, double game_wakes_ms);

// The window's title from now on; the window thread sets it. False when the
// window has the link: offer it again later.
bool offer_title(const std::string& title);

// Closes the window and waits for its thread to end (a thread stopped by a
// lost display is left behind).
void close_window();

}  // namespace updrift::window
