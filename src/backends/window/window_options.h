// How the player wants the window: given to the window back end before it
// starts. No SDL here, so the command line can fill it in without it.
#pragma once

#include <string>
#include <vector>

#include "host/backend.h"
#include "host/trace.h"

namespace updrift {

// A key of a recording being watched: it enters the keyboard queue once the
// game's clock reaches at_ms, as the headless runner hands it over.
struct ReplayKey {
    double at_ms;
    std::string key;
};

struct WindowOptions {
    bool fullscreen = false;
    int width_px = 0;  // 0 for the default size, 960 x 720
    int height_px = 0;
    bool mute = false;     // no sound device is opened
    std::string renderer;  // "" chooses from what the machine has; "software", "accelerated"
    // Watching a recording: only its keys enter the game, and the player's
    // keys steer the replay (Escape stops it, Space pauses, f steps the speed).
    // A replay that ends by itself says so in the title and waits for a key.
    bool replaying = false;
    std::vector<ReplayKey> replay_keys;
};

// Whether the renderer is one of those the window knows.
bool is_known_renderer(const std::string& renderer);

// The window as the back end, with these options, for backend::use() before
// the game starts: backend::use(window_backend(options)).
backend::Backend& window_backend(const WindowOptions& options = {});

// The sink to start the window's trace with, whether or not the player asked
// for one: the window's gamepads type the keys the game waits for, which only
// its trace tells. Every line goes on to next, the --trace file, if there is
// one.
LineSink& window_trace_sink(LineSink* next);

}  // namespace updrift
