// The window's events on the window thread: key presses turned into the PC's
// key texts for the game, full screen, and what makes the window draw again;
// the gamepads' go to window_pad.cpp.
#include <SDL.h>

#include <algorithm>
#include <string>

#include "backends/window/sdl_keys.h"
#include "backends/window/window_thread_parts.h"
#include "backends/window/x11_display.h"
#include "host/pc_keys.h"

namespace updrift::window::thread_parts {

namespace {

// Without a window manager nobody would make a full-screen window cover the
// screen, so the window does it itself, and goes back where it was.
void fill_screen_unmanaged(bool fullscreen) {
    if (fullscreen) {
        SDL_GetWindowPosition(shown.sdl_window, &shown.windowed_bounds.x, &shown.windowed_bounds.y);
        SDL_GetWindowSize(shown.sdl_window, &shown.windowed_bounds.w, &shown.windowed_bounds.h);
        SDL_Rect screen{};
        if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(shown.sdl_window)),
                                 &screen) != 0) {
            return;
        }
        SDL_SetWindowPosition(shown.sdl_window, screen.x, screen.y);
        SDL_SetWindowSize(shown.sdl_window, screen.w, screen.h);
    } else {
        SDL_SetWindowSize(shown.sdl_window, shown.windowed_bounds.w, shown.windowed_bounds.h);
        SDL_SetWindowPosition(shown.sdl_window, shown.windowed_bounds.x, shown.windowed_bounds.y);
    }
}

// Alt+Enter toggles full screen; every other key goes to the game as the
// PC gave it.
void handle_key_down(const SDL_Keysym& key, bool repeated) {
    if ((key.mod & KMOD_ALT) != 0 && key.scancode == SDL_SCANCODE_RETURN) {
        if (!repeated) set_fullscreen(!shown.fullscreen);
        return;
    }
    std::string pc_key = pc_key_for_key_down(key);
    if (!pc_key.empty()) send_key(std::move(pc_key));
}

void handle_text_input(const char* text) {
    for (std::string& pc_key : pc_keys_for_text(text)) send_key(std::move(pc_key));
}

void handle_window_event(const SDL_WindowEvent& event) {
    switch (event.event) {
    case SDL_WINDOWEVENT_MOVED:
    case SDL_WINDOWEVENT_DISPLAY_CHANGED: read_refresh_rate(); break;
    case SDL_WINDOWEVENT_FOCUS_LOST: let_go_of_pads(); break;
    default: break;
    }
    shown.pacing.redraw();
}

}  // namespace

void set_fullscreen(bool fullscreen) {
    shown.fullscreen = fullscreen;
    if (x11::has_window_manager(shown.sdl_window)) {
        SDL_SetWindowFullscreen(shown.sdl_window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    } else {
        fill_screen_unmanaged(fullscreen);
    }
    SDL_ShowCursor(fullscreen ? SDL_DISABLE : SDL_ENABLE);
    shown.pacing.redraw();
}

void handle_event(const SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT: tell_game_window_closed(); break;
    case SDL_KEYDOWN: handle_key_down(event.key.keysym, event.key.repeat != 0); break;
    case SDL_TEXTINPUT: handle_text_input(event.text.text); break;
    case SDL_WINDOWEVENT: handle_window_event(event.window); break;
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
    case SDL_CONTROLLERAXISMOTION: handle_pad_event(event); break;
    case SDL_RENDER_TARGETS_RESET: shown.pacing.redraw(); break;
    case SDL_RENDER_DEVICE_RESET:
        destroy_textures();
        create_screen_texture();
        shown.pacing.redraw();
        break;
    default: break;
    }
}

}  // namespace updrift::window::thread_parts
