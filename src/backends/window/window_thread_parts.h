// What the pieces of the window thread share, and nothing outside them sees:
// the link between the game's thread and the window thread
// (window_link.cpp), the window the window thread owns, its renderer and
// textures (window_renderer.cpp), its events and keys (window_events.cpp),
// its gamepads (window_pad.cpp), and the thread's own opening, loop and closing
// (window_thread.cpp).
#pragma once

#include <SDL.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "backends/window/cores/frame_geometry.h"
#include "backends/window/cores/present_pacing.h"
#include "backends/window/cores/screen_scaler.h"
#include "backends/window/window_options.h"
#include "platform/platform.h"

namespace updrift::window::thread_parts {

// ---- Between the game's thread and the window thread, under the lock ----

enum class WindowState { starting, open, failed };

struct WindowLink {
    std::mutex lock;
    std::condition_variable changed;  // opened or failed, keys came, closed, lost, thread ended
    WindowState state = WindowState::starting;
    std::string failure;
    bool stop_requested = false;   // the game is ending: close the window
    bool close_requested = false;  // the player closed the window
    std::string lost;              // the window or the display went away
    bool thread_ended = false;
    bool thread_stopped_for_good = false;  // inside the X library, by a lost connection
    bool frame_waiting = false;            // a screen the window has not taken yet
    bool frame_handed_once = false;
    std::array<std::uint8_t, screen_bytes> frame_pixels{};
    Palette frame_palette = default_palette;
    // When the game last handed over, and when it wakes from the pause it
    // then began.
    double handed_over_ms = -PresentPacing::never_ms;
    double game_wakes_ms = PresentPacing::never_ms;
    bool wake_on_handover = false;  // the window sleeps until the next hand-over
    std::vector<std::string> keys;
    std::string title;  // the title asked for, "" once the window has set it
};
extern WindowLink link;

// ---- The window, the window thread's own ----

struct OpenWindow {
    WindowOptions options;
    SDL_Window* sdl_window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* screen_texture = nullptr;     // 320 x 200, enlarged by whole pixels
    SDL_Texture* prescaled_texture = nullptr;  // whole multiple of 320 x 200, scaled smoothly
    PixelSize prescaled_size;
    // A renderer that draws with the processor gets the picture at its shown
    // size, scaled in one pass, and only copies it.
    bool draws_with_processor = false;
    SDL_Texture* shown_size_texture = nullptr;
    PixelSize shown_size;
    ScreenScaler scaler;
    bool video_started = false;
    bool chose_video_driver = false;
    bool fullscreen = false;
    SDL_Rect windowed_bounds{};  // where the window was before it filled the screen itself
    bool lost = false;
    PresentPacing pacing;
    std::array<std::uint8_t, screen_bytes> shown_pixels{};
    Palette shown_palette = default_palette;
};
extern OpenWindow shown;

// ---- The link, the window thread's side (window_link.cpp) ----

void tell_game_window_lost(const char* what);
void tell_game_connection_lost(const char* what);
void send_key(std::string key);
void tell_game_window_closed();
void report_window_state(WindowState state, const std::string& failure);
void report_thread_ended();

struct NextStep {
    bool game_ending = false;
    std::string title;  // a title to set, or ""
    PresentDecision decision;
};
// Takes what the game handed over and decides what to do next under the
// same lock, so that a hand-over that comes while the window goes to sleep
// still wakes it.
NextStep take_handed_screen_and_decide();
// Waits for the window's events, a screen from the game, or the next present,
// and handles the events.
void wait_and_handle_events(int wait_ms);

// ---- The renderer and its textures (window_renderer.cpp) ----

SDL_Renderer* create_renderer();
bool create_screen_texture();
void destroy_textures();
void read_refresh_rate();
void present_and_time_it();

// ---- Events and keys (window_events.cpp) ----

void set_fullscreen(bool fullscreen);
void handle_event(const SDL_Event& event);

// ---- Gamepads (window_pad.cpp) ----

void start_pads();
void stop_pads();
void handle_pad_event(const SDL_Event& event);
// The window lost the focus: held directions stop.
void let_go_of_pads();
// When the window must look at the pads next: never without one.
double next_pad_look_ms(double now_ms);
// Types the held directions' repeats that have fallen due.
void type_pad_repeats(double now_ms);

// ---- The thread itself (window_thread.cpp) ----

void run_window();

}  // namespace updrift::window::thread_parts
