#include "backends/window/window_thread.h"

#include <SDL.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <thread>

#include "backends/window/audio_device.h"
#include "backends/window/cores/frame_geometry.h"
#include "backends/window/cores/present_pacing.h"
#include "backends/window/cores/screen_scaler.h"
#include "backends/window/cores/window_icon.h"
#include "backends/window/sdl_keys.h"
#include "backends/window/steady_clock.h"
#include "backends/window/x11_display.h"
#include "host/pc_keys.h"

namespace updrift::window {

namespace {

constexpr int default_window_width = 960;
constexpr int default_window_height = 720;
constexpr int minimum_window_width = 320;
constexpr int minimum_window_height = 240;
constexpr std::size_t max_keys_in_transit = 64;
// The game never wakes the window thread through SDL, so that it never talks
// to the display itself: on X11 it writes to an event counter that the window
// thread waits on beside the X connection; elsewhere the window thread looks
// for a handed-over screen this often.
constexpr int handover_poll_ms = 4;
// A window destroyed from outside sends no event SDL passes on; it is asked
// after this long.
constexpr double window_check_interval_ms = 250;
constexpr int video_start_attempts = 2;
constexpr int window_thread_niceness = 5;
constexpr int video_retry_delay_ms = 100;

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
};
WindowLink link;
int wake_fd = -1;  // an eventfd: the game has handed over a screen, or is ending

void wake_window_thread() {
    if (wake_fd < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_fd, &one, sizeof one);
}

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
OpenWindow shown;

void tell_game_window_lost(const char* what) {
    shown.lost = true;
    {
        const std::lock_guard<std::mutex> hold(link.lock);
        if (link.lost.empty()) link.lost = what;
    }
    link.changed.notify_all();
}

void tell_game_connection_lost(const char* what) {
    {
        const std::lock_guard<std::mutex> hold(link.lock);
        link.thread_stopped_for_good = true;
    }
    tell_game_window_lost(what);
}

// ---- Opening ----

// "evdev" is the dummy driver with keyboard input from the console.
bool shows_a_window(std::string_view driver) {
    return driver != "offscreen" && driver != "dummy" && driver != "evdev";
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
            SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
            if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
                shown.video_started = true;
                return {};
            }
            tried += (tried.empty() ? "" : "; ") + std::string(driver) + ": " + SDL_GetError();
        }
    }
    return "no display to show the window on (" + tried + ")";
}

// The software renderer whenever OpenGL would itself be drawn by the
// processor: it starts faster, needs a fraction of the memory and threads,
// and presents far sooner than OpenGL on a software rasteriser.
bool wants_software_renderer() {
    if (shown.options.renderer == "software") return true;
    if (shown.options.renderer == "accelerated") return false;
    return !x11::has_gpu_rendering(shown.sdl_window);
}

SDL_Renderer* create_software_renderer() {
    // Else SDL tries an OpenGL context to decide how to draw the window.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    return SDL_CreateRenderer(shown.sdl_window, -1,
                              SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
}

SDL_Renderer* create_renderer() {
    if (wants_software_renderer()) return create_software_renderer();
    SDL_Renderer* renderer = SDL_CreateRenderer(
        shown.sdl_window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
    if (renderer == nullptr && shown.options.renderer.empty()) return create_software_renderer();
    return renderer;
}

bool create_screen_texture() {
    shown.screen_texture =
        SDL_CreateTexture(shown.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                          screen_width, screen_height);
    if (!shown.screen_texture) return false;
    SDL_SetTextureScaleMode(shown.screen_texture, SDL_ScaleModeNearest);
    return true;
}

void release_prescaled_texture() {
    if (shown.prescaled_texture) SDL_DestroyTexture(shown.prescaled_texture);
    shown.prescaled_texture = nullptr;
    shown.prescaled_size = {};
}

void release_shown_size_texture() {
    if (shown.shown_size_texture) SDL_DestroyTexture(shown.shown_size_texture);
    shown.shown_size_texture = nullptr;
    shown.shown_size = {};
}

void destroy_textures() {
    release_prescaled_texture();
    release_shown_size_texture();
    if (shown.screen_texture) SDL_DestroyTexture(shown.screen_texture);
    shown.screen_texture = nullptr;
}

void read_refresh_rate() {
    SDL_DisplayMode mode{};
    const int display_index = SDL_GetWindowDisplayIndex(shown.sdl_window);
    const bool known = display_index >= 0 && SDL_GetCurrentDisplayMode(display_index, &mode) == 0 &&
                       mode.refresh_rate > 0;
    shown.pacing.set_refresh_hz(known ? mode.refresh_rate : 0);
}

void set_fullscreen(bool fullscreen);

// The game's own icon in the title bar and the task switcher.
void set_window_icon() {
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint8_t*>(window_icon_rgba.data()), window_icon_size, window_icon_size, 32,
        window_icon_size * 4, SDL_PIXELFORMAT_RGBA32);
    if (icon == nullptr) return;
    SDL_SetWindowIcon(shown.sdl_window, icon);
    SDL_FreeSurface(icon);
}

// Gives the empty text, or what failed.
std::string start_window() {
    SDL_SetMainReady();
    if (std::string failure = start_video(); !failure.empty()) return failure;
    // Presents are paced by the clock, so no waiting for the vertical retrace.
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    const int width = shown.options.width_px > 0 ? shown.options.width_px : default_window_width;
    const int height =
        shown.options.height_px > 0 ? shown.options.height_px : default_window_height;
    shown.sdl_window = SDL_CreateWindow("Updrift", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        std::max(width, minimum_window_width),
                                        std::max(height, minimum_window_height),
                                        SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!shown.sdl_window) return std::string("cannot open the window: ") + SDL_GetError();
    x11::watch_connection(shown.sdl_window, tell_game_window_lost, tell_game_connection_lost);
    SDL_SetWindowMinimumSize(shown.sdl_window, minimum_window_width, minimum_window_height);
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
    return {};
}

// After a lost window SDL's video is left as it is: closing it talks to the
// server again, with SDL's own error handling, which ends the program.
void stop_window() {
    close_audio_device();
    if (shown.lost) return;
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

// ---- Presenting ----

void copy_screen_to_texture() {
    const std::array<std::uint32_t, 256> colours = argb_colours(shown.shown_palette);
    void* texels = nullptr;
    int pitch_bytes = 0;
    if (SDL_LockTexture(shown.screen_texture, nullptr, &texels, &pitch_bytes) != 0) return;
    for (int y = 0; y < screen_height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(texels) +
                                                     static_cast<std::ptrdiff_t>(y) * pitch_bytes);
        const std::uint8_t* source = shown.shown_pixels.data() + y * screen_width;
        for (int x = 0; x < screen_width; ++x) row[x] = colours[source[x]];
    }
    SDL_UnlockTexture(shown.screen_texture);
}

// Kept only at the size the window needs now: a window that shrinks gives
// back the memory of the larger one at once.
SDL_Texture* prescaled_texture(PixelSize size) {
    if (size.width == 0) {
        release_prescaled_texture();
        return nullptr;
    }
    if (shown.prescaled_texture && shown.prescaled_size == size) return shown.prescaled_texture;
    release_prescaled_texture();
    if (!SDL_RenderTargetSupported(shown.renderer)) return nullptr;
    shown.prescaled_texture = SDL_CreateTexture(shown.renderer, SDL_PIXELFORMAT_ARGB8888,
                                                SDL_TEXTUREACCESS_TARGET, size.width, size.height);
    if (!shown.prescaled_texture) return nullptr;
    shown.prescaled_size = size;
    SDL_SetTextureScaleMode(shown.prescaled_texture, SDL_ScaleModeLinear);
    return shown.prescaled_texture;
}

// The accelerated renderer enlarges and blends with textures.
SDL_Texture* picture_from_textures(const FrameGeometry& geometry) {
    copy_screen_to_texture();
    SDL_Texture* prescaled = prescaled_texture(geometry.prescaled);
    if (prescaled == nullptr) return shown.screen_texture;
    SDL_SetRenderTarget(shown.renderer, prescaled);
    SDL_RenderCopy(shown.renderer, shown.screen_texture, nullptr, nullptr);
    SDL_SetRenderTarget(shown.renderer, nullptr);
    return prescaled;
}

// The processor's renderer gets the picture made at its shown size. A texture
// keeps what it was given, so only the rows that changed are made again.
SDL_Texture* picture_at_shown_size(const FrameGeometry& geometry) {
    const PixelSize size{geometry.letterbox.width, geometry.letterbox.height};
    if (shown.shown_size_texture == nullptr || !(shown.shown_size == size)) {
        release_shown_size_texture();
        shown.shown_size_texture =
            SDL_CreateTexture(shown.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                              size.width, size.height);
        if (shown.shown_size_texture == nullptr) return nullptr;
        shown.shown_size = size;
        shown.scaler.forget();
    }
    for (const RowSpan& rows : shown.scaler.update(shown.shown_pixels, shown.shown_palette, size)) {
        const SDL_Rect changed{0, rows.first, size.width, rows.end - rows.first};
        void* texels = nullptr;
        int pitch_bytes = 0;
        if (SDL_LockTexture(shown.shown_size_texture, &changed, &texels, &pitch_bytes) != 0) {
            shown.scaler.forget();
            return nullptr;
        }
        shown.scaler.make_rows(rows, static_cast<std::uint32_t*>(texels),
                               pitch_bytes / static_cast<int>(sizeof(std::uint32_t)));
        SDL_UnlockTexture(shown.shown_size_texture);
    }
    return shown.shown_size_texture;
}

void present_screen() {
    PixelSize drawable;
    SDL_GetRendererOutputSize(shown.renderer, &drawable.width, &drawable.height);
    const FrameGeometry geometry = frame_geometry(drawable);
    if (geometry.letterbox.width <= 0 || geometry.letterbox.height <= 0) return;
    SDL_Texture* picture = shown.draws_with_processor ? picture_at_shown_size(geometry)
                                                      : picture_from_textures(geometry);
    SDL_SetRenderDrawColor(shown.renderer, 0, 0, 0, 255);
    SDL_RenderClear(shown.renderer);
    const SDL_Rect target{geometry.letterbox.x, geometry.letterbox.y, geometry.letterbox.width,
                          geometry.letterbox.height};
    if (picture) SDL_RenderCopy(shown.renderer, picture, nullptr, &target);
    SDL_RenderPresent(shown.renderer);
}

struct NextStep {
    bool game_ending = false;
    PresentDecision decision;
};

// Takes what the game handed over and decides what to do next under the
// same lock, so that a hand-over that comes while the window goes to sleep
// still wakes it.
NextStep take_handed_screen_and_decide() {
    const std::lock_guard<std::mutex> hold(link.lock);
    if (link.frame_waiting) {
        shown.shown_pixels = link.frame_pixels;
        shown.shown_palette = link.frame_palette;
        link.frame_waiting = false;
        shown.pacing.redraw();
    }
    shown.pacing.game_pauses(link.handed_over_ms, link.game_wakes_ms);
    const PresentDecision decision = shown.pacing.decide(steady_ms());
    link.wake_on_handover = !decision.present_now && decision.wake_on_handover;
    return {link.stop_requested, decision};
}

void present_and_time_it() {
    const double started_ms = steady_ms();
    present_screen();
    shown.pacing.presented(started_ms, steady_ms());
}

// ---- Keys and window events ----

void send_key(std::string key) {
    {
        const std::lock_guard<std::mutex> hold(link.lock);
        // A game too busy to take its keys: further keys are lost, as in a full buffer.
        if (link.keys.size() >= max_keys_in_transit) return;
        link.keys.push_back(std::move(key));
    }
    link.changed.notify_all();
}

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
    default: break;
    }
    shown.pacing.redraw();
}

void handle_close() {
    {
        const std::lock_guard<std::mutex> hold(link.lock);
        link.close_requested = true;
    }
    link.changed.notify_all();
}

void handle_event(const SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT: handle_close(); break;
    case SDL_KEYDOWN: handle_key_down(event.key.keysym, event.key.repeat != 0); break;
    case SDL_TEXTINPUT: handle_text_input(event.text.text); break;
    case SDL_WINDOWEVENT: handle_window_event(event.window); break;
    case SDL_RENDER_TARGETS_RESET: shown.pacing.redraw(); break;
    case SDL_RENDER_DEVICE_RESET:
        destroy_textures();
        create_screen_texture();
        shown.pacing.redraw();
        break;
    default: break;
    }
}

// ---- The window thread ----

void report_window_state(WindowState state, const std::string& failure) {
    {
        const std::lock_guard<std::mutex> hold(link.lock);
        link.state = state;
        link.failure = failure;
    }
    link.changed.notify_all();
}

void report_thread_ended() {
    {
        const std::lock_guard<std::mutex> hold(link.lock);
        link.thread_ended = true;
    }
    link.changed.notify_all();
}

// Waits for the window's events, a screen from the game, or the next present,
// and handles the events.
void wait_and_handle_events(int wait_ms) {
    SDL_Event event;
    const int x_fd = x11::connection_fd(shown.sdl_window);
    if (x_fd < 0 || wake_fd < 0) {
        if (SDL_WaitEventTimeout(&event, std::min(wait_ms, handover_poll_ms))) handle_event(event);
    } else if (!x11::events_waiting(shown.sdl_window)) {
        pollfd watched[2] = {{x_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
        ::poll(watched, 2, wait_ms);
        if ((watched[1].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t got = ::read(wake_fd, &count, sizeof count);
        }
    }
    while (SDL_PollEvent(&event)) handle_event(event);
}

// Once the window is open, on a busy machine the game's thread goes first:
// presenting a little later is not seen, a frame's pause ending late is.
void yield_to_the_game() {
    ask_for_the_usual_slice();
#if defined(__linux__)
    setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), window_thread_niceness);
#endif
}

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
        if (step.decision.present_now) {
            present_and_time_it();
            continue;
        }
        const double now = steady_ms();
        const double wait_ms = std::min(step.decision.wait_until_ms, next_window_check_ms) - now;
        wait_and_handle_events(static_cast<int>(
            std::clamp(std::ceil(wait_ms), 0.0, double{PresentPacing::idle_wait_ms})));
        if (steady_ms() >= next_window_check_ms) {
            x11::check_window(shown.sdl_window);
            next_window_check_ms = steady_ms() + window_check_interval_ms;
        }
    }
    stop_window();
    report_thread_ended();
}

}  // namespace

std::string open_window(const WindowOptions& options) {
    {
        const std::lock_guard<std::mutex> hold(link.lock);
        link.state = WindowState::starting;
        link.failure.clear();
        link.stop_requested = false;
        link.close_requested = false;
        link.lost.clear();
        link.thread_ended = false;
        link.thread_stopped_for_good = false;
        link.frame_waiting = false;
        link.frame_handed_once = false;
        link.handed_over_ms = -PresentPacing::never_ms;
        link.game_wakes_ms = PresentPacing::never_ms;
        link.wake_on_handover = false;
        link.keys.clear();
    }
    shown.options = options;
    shown.lost = false;
    if (wake_fd < 0) wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Not joined but waited for: a thread stopped for good by a lost display
    // must not keep the program from ending.
    std::thread(run_window).detach();
    std::unique_lock<std::mutex> hold(link.lock);
    link.changed.wait(hold, [] { return link.state != WindowState::starting; });
    if (link.state == WindowState::open) return {};
    link.changed.wait(hold, [] { return link.thread_ended; });
    return link.failure;
}

WindowNews take_news() {
    WindowNews news;
    const std::unique_lock<std::mutex> hold(link.lock, std::try_to_lock);
    if (!hold.owns_lock()) return news;
    news.keys.swap(link.keys);
    news.closed = link.close_requested;
    news.lost = link.lost;
    return news;
}

void wait_for_news(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> hold(link.lock);
    link.changed.wait_for(hold, limit, [] {
        return !link.keys.empty() || link.close_requested || !link.lost.empty();
    });
}

bool hand_over_screen(const Display& screen, double game_wakes_ms) {
    bool wake = false;
    {
        const std::unique_lock<std::mutex> hold(link.lock, std::try_to_lock);
        if (!hold.owns_lock()) return false;
        if (!link.frame_handed_once || link.frame_pixels != screen.pixels ||
            link.frame_palette != screen.palette) {
            link.frame_pixels = screen.pixels;
            link.frame_palette = screen.palette;
            link.frame_waiting = true;
            link.frame_handed_once = true;
        }
        link.handed_over_ms = steady_ms();
        link.game_wakes_ms = game_wakes_ms;
        wake = link.wake_on_handover;
        link.wake_on_handover = false;
    }
    if (wake) wake_window_thread();
    return true;
}

void close_window() {
    std::unique_lock<std::mutex> hold(link.lock);
    link.stop_requested = true;
    wake_window_thread();
    link.changed.wait(hold, [] { return link.thread_ended || link.thread_stopped_for_good; });
}

}  // namespace updrift::window
