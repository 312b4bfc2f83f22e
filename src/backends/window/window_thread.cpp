// The window thread itself: it opens the window, then presents and handles
// events until the game ends or the window goes away, and closes it again.
// The link to the game's thread is in window_link.cpp, the renderer in
// window_renderer.cpp, the events in window_events.cpp.
#include <SDL.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "backends/window/audio_device.h"
#include "backends/window/cores/window_fit.h"
#include "backends/window/cores/window_icon.h"
#include "backends/window/steady_clock.h"
#include "backends/window/window_thread_parts.h"
#include "backends/window/x11_display.h"

namespace updrift::window::thread_parts {

OpenWindow shown;

namespace {

constexpr int default_window_width = 960;
constexpr int default_window_height = 720;
constexpr int minimum_window_width = 320;
constexpr int minimum_window_height = 240;
constexpr PixelSize minimum_window_size{minimum_window_width, minimum_window_height};
// A window destroyed from outside sends no event SDL passes on; it is asked
// after this long.
constexpr double window_check_interval_ms = 250;
constexpr int video_start_attempts = 2;
constexpr int window_thread_niceness = 5;
constexpr int video_retry_delay_ms = 100;

// ---- Opening ----

// "evdev" is the dummy driver with keyboard input from the console.
bool shows_a_window(std::string_view driver) {
    return driver != "offscreen" && driver != "dummy" && driver != "evdev";
}

// Wayland's library looks for its display in XDG_RUNTIME_DIR, unless
// WAYLAND_DISPLAY is a full path or WAYLAND_SOCKET hands over a connection;
// without any of them it can only fail, and says so on stderr itself, over
// the game's own message.
bool wayland_can_be_found() {
    if (std::getenv("WAYLAND_SOCKET") != nullptr) return true;
    const char* display = std::getenv("WAYLAND_DISPLAY");
    if (display != nullptr && display[0] == '/') return true;
    const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
    return runtime_dir != nullptr && runtime_dir[0] == '/';
}

// Gives the empty text when the driver started, or why it did not.
std::string try_video_driver(std::string_view driver) {
    if (driver == "wayland" && !wayland_can_be_found())
        return "wayland: no XDG_RUNTIME_DIR to find it in";
    SDL_SetHint(SDL_HINT_VIDEODRIVER, std::string(driver).c_str());
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return {};
    return std::string(driver) + ": " + SDL_GetError();
}

// Only a driver that shows a window will do: SDL would otherwise fall back to
// one that draws nowhere, and the game would run unseen. A driver the player
// names in SDL_VIDEODRIVER is taken as it is.
std::string start_video() {
    if (SDL_GetHint(SDL_HINT_VIDEODRIVER) != nullptr) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return std::string("cannot start the display: ") + SDL_GetError();
        shown.video_started = true;
        return {};
    }
    shown.chose_video_driver = true;
    std::string tried;
    for (int attempt = 0; attempt < video_start_attempts; ++attempt) {
        if (attempt > 0) SDL_Delay(video_retry_delay_ms);
        tried.clear();
        for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
            const char* driver = SDL_GetVideoDriver(i);
            if (!shows_a_window(driver)) continue;
            const std::string failure = try_video_driver(driver);
            if (failure.empty()) {
                shown.video_started = true;
                return {};
            }
            tried += (tried.empty() ? "" : "; ") + failure;
        }
    }
    return "no display to show the window on (" + tried + ")";
}

// The game's own icon in the title bar and the task switcher.
void set_window_icon() {
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint8_t*>(window_icon_rgba.data()), window_icon_size, window_icon_size, 32,
        window_icon_size * 4, SDL_PIXELFORMAT_RGBA32);
    if (icon == nullptr) return;
    SDL_SetWindowIcon(shown.sdl_window, icon);
    SDL_FreeSurface(icon);
}

// ---- Placing ----

PixelRect usable_desktop(int display_index) {
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(std::max(0, display_index), &usable) != 0) return {};
    return {usable.x, usable.y, usable.w, usable.h};
}

// The size asked for, where SDL would centre it on the first display.
PixelRect asked_window() {
    const int width = shown.options.width_px > 0 ? shown.options.width_px : default_window_width;
    const int height =
        shown.options.height_px > 0 ? shown.options.height_px : default_window_height;
    PixelRect window{0, 0, std::max(width, minimum_window_width),
                     std::max(height, minimum_window_height)};
    SDL_Rect display{};
    if (SDL_GetDisplayBounds(0, &display) == 0) {
        window.x = display.x + (display.w - window.width) / 2;
        window.y = display.y + (display.h - window.height) / 2;
    }
    return window;
}

// Its borders are not known before the window shows, so it opens fitted
// without them; a window that fits as asked is placed by SDL as ever.
bool create_window() {
    const PixelRect asked = asked_window();
    const PixelRect fitted = window_within(asked, {}, usable_desktop(0), minimum_window_size);
    const bool as_asked = fitted == asked;
    shown.sdl_window =
        SDL_CreateWindow("Updrift", as_asked ? int{SDL_WINDOWPOS_CENTERED} : fitted.x,
                         as_asked ? int{SDL_WINDOWPOS_CENTERED} : fitted.y, fitted.width,
                         fitted.height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    return shown.sdl_window != nullptr;
}

// Once it shows, the window manager tells its title bar and borders, where
// it tells them at all; the window moves and shrinks if they would be out
// of the usable desktop.
void fit_window_with_its_borders() {
    WindowBorders borders;
    SDL_PumpEvents();  // the window manager's answer to the window showing
    if (SDL_GetWindowBordersSize(shown.sdl_window, &borders.top, &borders.left, &borders.bottom,
                                 &borders.right) != 0) {
        borders = {};
    }
    PixelRect window;
    SDL_GetWindowPosition(shown.sdl_window, &window.x, &window.y);
    SDL_GetWindowSize(shown.sdl_window, &window.width, &window.height);
    const PixelRect fitted =
        window_within(window, borders, usable_desktop(SDL_GetWindowDisplayIndex(shown.sdl_window)),
                      minimum_window_size);
    if (fitted == window) return;
    SDL_SetWindowSize(shown.sdl_window, fitted.width, fitted.height);
    SDL_SetWindowPosition(shown.sdl_window, fitted.x, fitted.y);
}

// Gives the empty text, or what failed.
std::string start_window() {
    SDL_SetMainReady();
    if (std::string failure = start_video(); !failure.empty()) return failure;
    // Presents are paced by the clock, so no waiting for the vertical retrace.
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    if (!create_window()) return std::string("cannot open the window: ") + SDL_GetError();
    x11::watch_connection(shown.sdl_window, tell_game_window_lost, tell_game_connection_lost);
    SDL_SetWindowMinimumSize(shown.sdl_window, minimum_window_width, minimum_window_height);
    fit_window_with_its_borders();
    set_window_icon();
    shown.renderer = create_renderer();
    if (!shown.renderer) return std::string("cannot draw into the window: ") + SDL_GetError();
    SDL_RendererInfo info{};
    shown.draws_with_processor = SDL_GetRendererInfo(shown.renderer, &info) == 0 &&
                                 (info.flags & SDL_RENDERER_SOFTWARE) != 0;
    if (!create_screen_texture())
        return std::string("cannot make the screen texture: ") + SDL_GetError();
    if (shown.options.fullscreen) set_fullscreen(true);
    read_refresh_rate();
    shown.pacing.redraw();
    SDL_StartTextInput();
    start_pads();
    return {};
}

// After a lost window SDL's video is left as it is: closing it talks to the
// server again, with SDL's own error handling, which ends the program.
void stop_window() {
    close_audio_device();
    if (shown.lost) return;
    stop_pads();
    destroy_textures();
    if (shown.renderer) SDL_DestroyRenderer(shown.renderer);
    if (shown.sdl_window) SDL_DestroyWindow(shown.sdl_window);
    shown.renderer = nullptr;
    shown.sdl_window = nullptr;
    shown.fullscreen = false;
    if (shown.video_started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    shown.video_started = false;
    if (shown.chose_video_driver) SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    shown.chose_video_driver = false;
    SDL_Quit();
}

// Once the window is open, on a busy machine the game's thread goes first:
// presenting a little later is not seen, a frame's pause ending late is.
void yield_to_the_game() {
    ask_for_the_usual_slice();
#if defined(__linux__)
    setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), window_thread_niceness);
#endif
}

}  // namespace

// Until then the game waits for the window: opening it talks to the display
// server back and forth dozens of times, and on a busy machine each answer
// would otherwise wait for a time slice of another thread. The sound's
// thread, started meanwhile, keeps the short slice: its work per buffer is
// short, and a buffer filled late is heard.
void run_window() {
    ask_to_wake_on_time();
    const std::string failure = start_window();
    if (!failure.empty()) {
        stop_window();
        report_window_state(WindowState::failed, failure);
        report_thread_ended();
        return;
    }
    if (!shown.options.mute) open_audio_device();
    yield_to_the_game();
    report_window_state(WindowState::open, {});
    double next_window_check_ms = steady_ms() + window_check_interval_ms;
    for (;;) {
        const NextStep step = take_handed_screen_and_decide();
        if (step.game_ending || shown.lost) break;
        if (!step.title.empty()) SDL_SetWindowTitle(shown.sdl_window, step.title.c_str());
        if (step.decision.present_now) {
            present_and_time_it();
            continue;
        }
        const double now = steady_ms();
        const double wait_ms =
            std::min({step.decision.wait_until_ms, next_window_check_ms, next_pad_look_ms(now)}) -
            now;
        wait_and_handle_events(static_cast<int>(
            std::clamp(std::ceil(wait_ms), 0.0, double{PresentPacing::idle_wait_ms})));
        type_pad_repeats(steady_ms());
        if (steady_ms() >= next_window_check_ms) {
            x11::check_window(shown.sdl_window);
            next_window_check_ms = steady_ms() + window_check_interval_ms;
        }
    }
    stop_window();
    report_thread_ended();
}

}  // namespace updrift::window::thread_parts
