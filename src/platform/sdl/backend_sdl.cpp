// The window back end: the 320 x 200 screen in a resizable SDL2 window at the
// 4:3 shape it had on a CRT, keys as the PC's keyboard gave them, and the PC
// speaker as a square wave through SDL audio. All pacing comes from one
// monotonic clock, so the game keeps its timing with or without a sound device.
//
// The window lives on a thread of its own, as the PC's display and keyboard
// worked beside the program: it handles the window's events, presents the
// screen at the display's refresh and collects keys. The game's thread only
// hands it a copy of the screen when the game pauses and takes the keys, so
// however slow presenting is, it never holds the game up, and the game's
// pauses are plain precise sleeps.
#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <alsa/asoundlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include "platform/backend.h"
#include "platform/pc_keys.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_keys.h"
#include "platform/sdl/window_options.h"

namespace updrift::window {
namespace {

// ---- The clock ----

using SteadyClock = std::chrono::steady_clock;
const SteadyClock::time_point clock_epoch = SteadyClock::now();

double clock_ms() {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - clock_epoch).count();
}

void sleep_until_ms(double t_ms) {
    const auto offset = std::chrono::duration<double, std::milli>(t_ms);
    std::this_thread::sleep_until(clock_epoch +
                                  std::chrono::duration_cast<SteadyClock::duration>(offset));
}

// ---- The window, owned by the window thread ----

constexpr int default_window_width = 960;
constexpr int default_window_height = 720;
constexpr int minimum_window_width = 320;
constexpr int minimum_window_height = 240;
constexpr int crt_aspect_width = 4;
constexpr int crt_aspect_height = 3;
constexpr double fallback_refresh_hz = 60;
constexpr int idle_event_wait_ms = 250;

WindowOptions window_options;  // as the player asked, for the next start

struct Window {
    SDL_Window* sdl_window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* screen_texture = nullptr;     // 320 x 200, enlarged by whole pixels
    SDL_Texture* prescaled_texture = nullptr;  // whole multiple of 320 x 200, scaled smoothly
    int prescaled_width = 0;
    int prescaled_height = 0;
    Uint32 wake_event_type = 0;  // the game's thread pushes one to hand over a screen
    bool fullscreen = false;
    bool redraw_needed = true;
    double present_interval_ms = 1000 / fallback_refresh_hz;
    double next_present_ms = 0;
    std::array<std::uint8_t, screen_bytes> shown_pixels{};
    Palette shown_palette = default_palette;
};
Window window;

// ---- Between the game's thread and the window thread, under the lock ----

constexpr std::size_t max_keys_in_transit = 64;
constexpr auto key_wait_limit = std::chrono::milliseconds(100);
constexpr double longest_sleep_ms = 20;  // a closed window is noticed this soon in a pause

enum class WindowState { starting, open, failed };

struct WindowLink {
    std::mutex lock;
    std::condition_variable changed;  // the window opened or failed, keys came, it was closed
    WindowState state = WindowState::starting;
    std::string failure;
    bool stop_requested = false;   // the game is ending: close the window
    bool close_requested = false;  // the player closed the window
    bool frame_waiting = false;
    std::array<std::uint8_t, screen_bytes> frame_pixels{};
    Palette frame_palette = default_palette;
    std::vector<std::string> keys;  // oldest first
};
WindowLink window_link;

// The game thread's own: the window thread and the last screen handed over.
struct GameSide {
    std::thread window_thread;
    bool window_open = false;
    std::array<std::uint8_t, screen_bytes> posted_pixels{};
    Palette posted_palette{};
    bool posted_once = false;
};
GameSide game_side;

// ---- The speaker ----

constexpr int speaker_sample_rate_hz = 48000;
constexpr int speaker_buffer_samples = 480;  // 10 ms
constexpr std::size_t max_tone_segments = 64;
constexpr double speaker_volume = 0.15;
constexpr double tone_ramp_ms = 1.5;          // fade in and out, against clicks
constexpr double render_margin_ms = 3;        // for buffers asked for a little early
constexpr double timeline_snap_ms = 25;       // audio clock this far off: start it afresh
constexpr double timeline_follow_rate = 0.2;  // share of the drift corrected per buffer
constexpr double finished_tone_keep_ms = 500;

struct ToneSegment {
    double freq_hz = 0;
    double start_ms = 0;
    double end_ms = 0;
};

struct Speaker {
    SDL_AudioDeviceID device = 0;  // the window thread's
    bool audio_initialised = false;
    int sample_rate_hz = speaker_sample_rate_hz;
    // Shared between the game and the audio thread, under the lock: the
    // tones still to come, in time order, never overlapping.
    std::mutex segments_lock;
    std::array<ToneSegment, max_tone_segments> segments{};
    std::size_t segment_count = 0;
    // The audio thread's own: where its next buffer lies on the clock and the
    // state of the wave.
    bool timeline_started = false;
    double next_buffer_start_ms = 0;
    double wave_phase = 0;  // 0 to 1 through one period
    double wave_freq_hz = 0;
    double wave_amplitude = 0;
};
Speaker speaker_state;

// ---- Opening the window (window thread) ----

void read_refresh_rate() {
    SDL_DisplayMode mode{};
    const int display_index = SDL_GetWindowDisplayIndex(window.sdl_window);
    double refresh_hz = fallback_refresh_hz;
    if (display_index >= 0 && SDL_GetCurrentDisplayMode(display_index, &mode) == 0 &&
        mode.refresh_rate > 0) {
        refresh_hz = mode.refresh_rate;
    }
    window.present_interval_ms = 1000 / refresh_hz;
}

void destroy_textures() {
    if (window.prescaled_texture) SDL_DestroyTexture(window.prescaled_texture);
    if (window.screen_texture) SDL_DestroyTexture(window.screen_texture);
    window.prescaled_texture = nullptr;
    window.screen_texture = nullptr;
    window.prescaled_width = 0;
    window.prescaled_height = 0;
}

bool create_screen_texture() {
    window.screen_texture =
        SDL_CreateTexture(window.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                          screen_width, screen_height);
    if (!window.screen_texture) return false;
    SDL_SetTextureScaleMode(window.screen_texture, SDL_ScaleModeNearest);
    return true;
}

// Without a display SDL falls back to drawing nowhere, unless that was asked
// for by name; a player would see nothing.
bool drawing_nowhere() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || SDL_GetHint(SDL_HINT_VIDEODRIVER) != nullptr) return false;
    return std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
}

// Gives the empty text, or what failed.
std::string open_window() {
    SDL_SetMainReady();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        return std::string("cannot start the display: ") + SDL_GetError();
    }
    if (drawing_nowhere()) return "no display to open the window on";
    // Presents are paced by the clock, so no waiting for the vertical retrace.
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    const int width = window_options.width_px > 0 ? window_options.width_px : default_window_width;
    const int height =
        window_options.height_px > 0 ? window_options.height_px : default_window_height;
    window.fullscreen = window_options.fullscreen;
    window.sdl_window =
        SDL_CreateWindow("Updrift", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                         SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                             (window.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
    if (!window.sdl_window) return std::string("cannot open the window: ") + SDL_GetError();
    SDL_SetWindowMinimumSize(window.sdl_window, minimum_window_width, minimum_window_height);
    if (window.fullscreen) SDL_ShowCursor(SDL_DISABLE);
    const Uint32 renderer_kind =
        window_options.renderer == "software" ? SDL_RENDERER_SOFTWARE : SDL_RENDERER_ACCELERATED;
    window.renderer =
        SDL_CreateRenderer(window.sdl_window, -1, renderer_kind | SDL_RENDERER_TARGETTEXTURE);
    if (!window.renderer && window_options.renderer.empty())
        window.renderer = SDL_CreateRenderer(window.sdl_window, -1, 0);
    if (!window.renderer) return std::string("cannot draw into the window: ") + SDL_GetError();
    if (!create_screen_texture()) {
        return std::string("cannot make the screen texture: ") + SDL_GetError();
    }
    window.wake_event_type = SDL_RegisterEvents(1);
    if (window.wake_event_type == static_cast<Uint32>(-1)) return "cannot register an event";
    read_refresh_rate();
    window.redraw_needed = true;
    window.next_present_ms = clock_ms();
    SDL_StartTextInput();
    return {};
}

// ---- Opening the speaker (window thread) ----

void fill_audio_buffer(void* userdata, Uint8* stream, int length_bytes);

// The sound library reports each device it cannot open on standard error;
// the one line below says it better.
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

void say_no_sound() { std::fprintf(stderr, "updrift: no sound device; playing without sound\n"); }

void open_speaker() {
    if (window_options.mute) return;
    snd_lib_error_set_handler(quiet_alsa);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        say_no_sound();
        return;
    }
    speaker_state.audio_initialised = true;
    SDL_AudioSpec wanted{};
    wanted.freq = speaker_sample_rate_hz;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 1;
    wanted.samples = speaker_buffer_samples;
    wanted.callback = fill_audio_buffer;
    SDL_AudioSpec obtained{};
    speaker_state.device =
        SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained,
                            SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (speaker_state.device == 0) {
        say_no_sound();
        return;
    }
    speaker_state.sample_rate_hz = obtained.freq;
    SDL_PauseAudioDevice(speaker_state.device, 0);
}

void close_speaker() {
    if (speaker_state.device != 0) SDL_CloseAudioDevice(speaker_state.device);
    speaker_state.device = 0;
    speaker_state.timeline_started = false;
    if (speaker_state.audio_initialised) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    speaker_state.audio_initialised = false;
}

// ---- Presenting the screen (window thread) ----

std::uint32_t eight_bit(std::uint8_t six_bit_value) { return (six_bit_value * 255u + 31u) / 63u; }

void copy_screen_to_texture() {
    std::array<std::uint32_t, 256> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const Rgb6& rgb = window.shown_palette[i];
        colours[i] =
            0xFF000000u | eight_bit(rgb[0]) << 16 | eight_bit(rgb[1]) << 8 | eight_bit(rgb[2]);
    }
    void* texels = nullptr;
    int pitch_bytes = 0;
    if (SDL_LockTexture(window.screen_texture, nullptr, &texels, &pitch_bytes) != 0) return;
    for (int y = 0; y < screen_height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(texels) +
                                                     static_cast<std::ptrdiff_t>(y) * pitch_bytes);
        const std::uint8_t* source = window.shown_pixels.data() + y * screen_width;
        for (int x = 0; x < screen_width; ++x) row[x] = colours[source[x]];
    }
    SDL_UnlockTexture(window.screen_texture);
}

// The largest 4:3 rectangle in the middle of the window; the rest stays black.
SDL_Rect letterbox() {
    int output_width = 0;
    int output_height = 0;
    SDL_GetRendererOutputSize(window.renderer, &output_width, &output_height);
    int width = output_width;
    int height = output_width * crt_aspect_height / crt_aspect_width;
    if (height > output_height) {
        height = output_height;
        width = output_height * crt_aspect_width / crt_aspect_height;
    }
    return SDL_Rect{(output_width - width) / 2, (output_height - height) / 2, width, height};
}

// Each screen pixel first becomes a block of whole pixels at least as large as
// it will be shown, then the smooth scale down to the letterbox blends only
// the one row or column where two blocks meet: sharp at any size, and an exact
// copy when the window is a whole multiple.
bool make_prescaled_texture(const SDL_Rect& target) {
    if (!SDL_RenderTargetSupported(window.renderer)) return false;
    const int width = screen_width * std::max(1, (target.w + screen_width - 1) / screen_width);
    const int height = screen_height * std::max(1, (target.h + screen_height - 1) / screen_height);
    if (window.prescaled_texture && width == window.prescaled_width &&
        height == window.prescaled_height) {
        return true;
    }
    if (window.prescaled_texture) SDL_DestroyTexture(window.prescaled_texture);
    window.prescaled_texture = SDL_CreateTexture(window.renderer, SDL_PIXELFORMAT_ARGB8888,
                                                 SDL_TEXTUREACCESS_TARGET, width, height);
    window.prescaled_width = width;
    window.prescaled_height = height;
    if (!window.prescaled_texture) return false;
    SDL_SetTextureScaleMode(window.prescaled_texture, SDL_ScaleModeLinear);
    return true;
}

void present_screen() {
    copy_screen_to_texture();
    const SDL_Rect target = letterbox();
    const bool prescaled = target.w > 0 && target.h > 0 && make_prescaled_texture(target);
    if (prescaled) {
        SDL_SetRenderTarget(window.renderer, window.prescaled_texture);
        SDL_RenderCopy(window.renderer, window.screen_texture, nullptr, nullptr);
        SDL_SetRenderTarget(window.renderer, nullptr);
    }
    SDL_SetRenderDrawColor(window.renderer, 0, 0, 0, 255);
    SDL_RenderClear(window.renderer);
    SDL_RenderCopy(window.renderer, prescaled ? window.prescaled_texture : window.screen_texture,
                   nullptr, &target);
    SDL_RenderPresent(window.renderer);
    window.redraw_needed = false;
}

// At most one present per refresh of the display, keeping to the refresh's
// beat while the screen keeps changing.
void present_if_due() {
    if (!window.redraw_needed) return;
    const double now = clock_ms();
    if (now < window.next_present_ms) return;
    present_screen();
    window.next_present_ms += window.present_interval_ms;
    if (window.next_present_ms <= now) window.next_present_ms = now + window.present_interval_ms;
}

// Takes the screen the game handed over; tells whether the game is ending.
bool take_handed_screen() {
    const std::lock_guard<std::mutex> hold(window_link.lock);
    if (window_link.frame_waiting) {
        window.shown_pixels = window_link.frame_pixels;
        window.shown_palette = window_link.frame_palette;
        window_link.frame_waiting = false;
        window.redraw_needed = true;
    }
    return window_link.stop_requested;
}

// ---- Keys and window events (window thread) ----

void send_key(std::string key) {
    {
        const std::lock_guard<std::mutex> hold(window_link.lock);
        // A game too busy to take its keys: further keys are lost, as in a full buffer.
        if (window_link.keys.size() >= max_keys_in_transit) return;
        window_link.keys.push_back(std::move(key));
    }
    window_link.changed.notify_all();
}

void toggle_fullscreen() {
    window.fullscreen = !window.fullscreen;
    SDL_SetWindowFullscreen(window.sdl_window,
                            window.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    SDL_ShowCursor(window.fullscreen ? SDL_DISABLE : SDL_ENABLE);
    window.redraw_needed = true;
}

// Alt+Enter toggles full screen; every other key goes to the game as the
// PC gave it.
void handle_key_down(const SDL_Keysym& key, bool repeated) {
    if ((key.mod & KMOD_ALT) != 0 && key.scancode == SDL_SCANCODE_RETURN) {
        if (!repeated) toggle_fullscreen();
        return;
    }
    std::string pc_key = window::pc_key_for_key_down(key);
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
    window.redraw_needed = true;
}

void handle_close() {
    {
        const std::lock_guard<std::mutex> hold(window_link.lock);
        window_link.close_requested = true;
    }
    window_link.changed.notify_all();
}

void handle_event(const SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT: handle_close(); break;
    case SDL_KEYDOWN: handle_key_down(event.key.keysym, event.key.repeat != 0); break;
    case SDL_TEXTINPUT: handle_text_input(event.text.text); break;
    case SDL_WINDOWEVENT: handle_window_event(event.window); break;
    case SDL_RENDER_TARGETS_RESET: window.redraw_needed = true; break;
    case SDL_RENDER_DEVICE_RESET:
        destroy_textures();
        create_screen_texture();
        window.redraw_needed = true;
        break;
    default: break;
    }
}

// ---- The window thread ----

void report_window_state(WindowState state, const std::string& failure) {
    {
        const std::lock_guard<std::mutex> hold(window_link.lock);
        window_link.state = state;
        window_link.failure = failure;
    }
    window_link.changed.notify_all();
}

// How long the window may sleep waiting for events: until the next present
// when one is waiting, otherwise a while.
int event_wait_ms() {
    if (!window.redraw_needed) return idle_event_wait_ms;
    const double wait_ms = std::ceil(window.next_present_ms - clock_ms());
    return static_cast<int>(std::clamp(wait_ms, 0.0, double{idle_event_wait_ms}));
}

void close_window() {
    close_speaker();
    destroy_textures();
    if (window.renderer) SDL_DestroyRenderer(window.renderer);
    if (window.sdl_window) SDL_DestroyWindow(window.sdl_window);
    window.renderer = nullptr;
    window.sdl_window = nullptr;
    window.fullscreen = false;
    SDL_Quit();
}

void run_window() {
    const std::string failure = open_window();
    if (!failure.empty()) {
        close_window();
        report_window_state(WindowState::failed, failure);
        return;
    }
    open_speaker();
    report_window_state(WindowState::open, {});
    while (!take_handed_screen()) {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, event_wait_ms())) {
            handle_event(event);
            while (SDL_PollEvent(&event)) handle_event(event);
        }
        if (take_handed_screen()) break;
        present_if_due();
    }
    close_window();
}

// ---- The game's side of the window ----

// Hands the screen to the window thread when it has changed since last time.
void hand_over_screen() {
    if (!game_side.window_open) return;
    if (game_side.posted_once &&
        std::memcmp(game_side.posted_pixels.data(), display.pixels.data(), screen_bytes) == 0 &&
        game_side.posted_palette == display.palette) {
        return;
    }
    game_side.posted_pixels = display.pixels;
    game_side.posted_palette = display.palette;
    game_side.posted_once = true;
    const std::lock_guard<std::mutex> hold(window_link.lock);
    window_link.frame_pixels = display.pixels;
    window_link.frame_palette = display.palette;
    window_link.frame_waiting = true;
    // Pushed under the lock, so that the window thread cannot be closing SDL meanwhile.
    SDL_Event wake{};
    wake.type = window.wake_event_type;
    SDL_PushEvent(&wake);
}

void finish_window();

[[noreturn]] void end_on_close() {
    finish_window();
    throw ProgramExit{0, "exit"};
}

// ---- Playing the speaker (audio thread) ----

// The step of a square wave softened over one sample, so that high notes do
// not fold back into rough low ones.
double edge_correction(double phase, double phase_step) {
    if (phase < phase_step) {
        const double t = phase / phase_step;
        return t + t - t * t - 1;
    }
    if (phase > 1 - phase_step) {
        const double t = (phase - 1) / phase_step;
        return t * t + t + t + 1;
    }
    return 0;
}

double square_wave(double phase, double phase_step) {
    double half_phase = phase + 0.5;
    if (half_phase >= 1) half_phase -= 1;
    return (phase < 0.5 ? 1.0 : -1.0) + edge_correction(phase, phase_step) -
           edge_correction(half_phase, phase_step);
}

// Which stretch of the game's clock the buffer being filled plays: the one
// that has just gone by. The game starts a sound at the moment it asks for it,
// so every sound is then complete when it is rendered, and all are heard the
// same short delay late (one buffer and the device's own delay), each lasting
// exactly as long as the game's clock says. The stretch follows the audio
// clock smoothly so that tones stay continuous from buffer to buffer.
double place_buffer_on_clock(double buffer_ms) {
    Speaker& s = speaker_state;
    const double stretch_start_ms = clock_ms() - buffer_ms - render_margin_ms;
    const double drift_ms = stretch_start_ms - s.next_buffer_start_ms;
    if (!s.timeline_started || std::fabs(drift_ms) > timeline_snap_ms) {
        s.next_buffer_start_ms = stretch_start_ms;
        s.timeline_started = true;
    } else {
        s.next_buffer_start_ms += timeline_follow_rate * drift_ms;
    }
    const double start_ms = s.next_buffer_start_ms;
    s.next_buffer_start_ms += buffer_ms;
    return start_ms;
}

// The audio device asks for its next buffer on its own thread; it takes a copy
// of the tones to come and renders them sample by sample.
void fill_audio_buffer(void*, Uint8* stream, int length_bytes) {
    Speaker& s = speaker_state;
    std::array<ToneSegment, max_tone_segments> segments;
    std::size_t segment_count = 0;
    {
        const std::lock_guard<std::mutex> hold(s.segments_lock);
        segment_count = s.segment_count;
        std::copy_n(s.segments.begin(), segment_count, segments.begin());
    }
    auto* samples = reinterpret_cast<float*>(stream);
    const int sample_count = length_bytes / static_cast<int>(sizeof(float));
    const double sample_ms = 1000.0 / s.sample_rate_hz;
    const double start_ms = place_buffer_on_clock(sample_count * sample_ms);
    const double ramp_step = sample_ms / tone_ramp_ms;
    std::size_t segment = 0;
    for (int i = 0; i < sample_count; ++i) {
        const double t_ms = start_ms + i * sample_ms;
        while (segment < segment_count && segments[segment].end_ms <= t_ms) ++segment;
        const bool sounding = segment < segment_count && segments[segment].start_ms <= t_ms;
        if (sounding) s.wave_freq_hz = segments[segment].freq_hz;
        s.wave_amplitude = sounding ? std::min(1.0, s.wave_amplitude + ramp_step)
                                    : std::max(0.0, s.wave_amplitude - ramp_step);
        const double phase_step = s.wave_freq_hz / s.sample_rate_hz;
        double value = 0;
        if (s.wave_amplitude > 0 && phase_step > 0 && phase_step < 0.5) {
            value = square_wave(s.wave_phase, phase_step);
            s.wave_phase += phase_step;
            if (s.wave_phase >= 1) s.wave_phase -= 1;
        }
        samples[i] = static_cast<float>(speaker_volume * s.wave_amplitude * value);
    }
}

// Drops tones long finished, and any tone that a new one starting earlier
// replaces; keeps room for the new one.
void make_room_for_tone(double start_ms, double now) {
    Speaker& s = speaker_state;
    while (s.segment_count > 0 && s.segments[s.segment_count - 1].start_ms >= start_ms) {
        --s.segment_count;
    }
    if (s.segment_count > 0 && s.segments[s.segment_count - 1].end_ms > start_ms) {
        s.segments[s.segment_count - 1].end_ms = start_ms;
    }
    std::size_t finished = 0;
    while (finished < s.segment_count &&
           s.segments[finished].end_ms < now - finished_tone_keep_ms) {
        ++finished;
    }
    if (finished == 0 && s.segment_count == max_tone_segments) finished = 1;
    const auto first_kept = s.segments.begin() + static_cast<std::ptrdiff_t>(finished);
    const auto end = s.segments.begin() + static_cast<std::ptrdiff_t>(s.segment_count);
    std::copy(first_kept, end, s.segments.begin());
    s.segment_count -= finished;
}

// ---- The back end's operations ----

void start_window() {
#if defined(__linux__)
    // Wake from sleeps on time to the microsecond: the shortest frame pause
    // is 5.1 ms and must hold.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    {
        const std::lock_guard<std::mutex> hold(window_link.lock);
        window_link.state = WindowState::starting;
        window_link.stop_requested = false;
        window_link.close_requested = false;
        window_link.frame_waiting = false;
        window_link.keys.clear();
    }
    game_side.posted_once = false;
    game_side.window_thread = std::thread(run_window);
    std::unique_lock<std::mutex> hold(window_link.lock);
    window_link.changed.wait(hold, [] { return window_link.state != WindowState::starting; });
    if (window_link.state == WindowState::failed) {
        const std::string failure = window_link.failure;
        hold.unlock();
        game_side.window_thread.join();
        std::fprintf(stderr, "updrift: %s\n", failure.c_str());
        throw ProgramExit{1, "exit"};
    }
    game_side.window_open = true;
}

void pump_window_events() {
    if (!game_side.window_open) return;
    std::vector<std::string> keys;
    bool closed = false;
    {
        const std::lock_guard<std::mutex> hold(window_link.lock);
        keys.swap(window_link.keys);
        closed = window_link.close_requested;
    }
    for (const std::string& key : keys) keyboard_push(key);
    if (closed) end_on_close();
}

void wait_in_window_until_ms(double t_ms) {
    hand_over_screen();
    for (;;) {
        pump_window_events();
        const double now = clock_ms();
        if (now >= t_ms) return;
        sleep_until_ms(std::min(t_ms, now + longest_sleep_ms));
    }
}

void wait_for_window_input() {
    hand_over_screen();
    if (game_side.window_open) {
        std::unique_lock<std::mutex> hold(window_link.lock);
        window_link.changed.wait_for(hold, key_wait_limit, [] {
            return !window_link.keys.empty() || window_link.close_requested;
        });
    }
    pump_window_events();
}

void queue_tone(double freq_hz, double start_ms, double end_ms) {
    Speaker& s = speaker_state;
    const std::lock_guard<std::mutex> hold(s.segments_lock);
    make_room_for_tone(start_ms, clock_ms());
    if (freq_hz <= 0 || end_ms <= start_ms) return;
    s.segments[s.segment_count++] = ToneSegment{freq_hz, start_ms, end_ms};
}

double local_time_of_day_seconds() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t whole_seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&whole_seconds, &local);
    const double fraction =
        std::chrono::duration<double>(now - std::chrono::system_clock::from_time_t(whole_seconds))
            .count();
    return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + fraction;
}

void finish_window() {
    if (!game_side.window_thread.joinable()) return;
    {
        const std::lock_guard<std::mutex> hold(window_link.lock);
        window_link.stop_requested = true;
        SDL_Event wake{};
        wake.type = window.wake_event_type;
        SDL_PushEvent(&wake);
    }
    game_side.window_thread.join();
    game_side.window_open = false;
    const std::lock_guard<std::mutex> hold(speaker_state.segments_lock);
    speaker_state.segment_count = 0;
}

class WindowBackend final : public backend::Backend {
public:
    void start() override { start_window(); }
    double now_ms() override { return clock_ms(); }
    void pump_events() override { pump_window_events(); }
    void wait_until_ms(double t_ms) override { wait_in_window_until_ms(t_ms); }
    void wait_for_input() override { wait_for_window_input(); }
    void speaker(double freq_hz, double start_ms, double end_ms) override {
        queue_tone(freq_hz, start_ms, end_ms);
    }
    double time_of_day_seconds() override { return local_time_of_day_seconds(); }
    void trace(std::string_view) override {}
    void finish() override { finish_window(); }
};

WindowBackend window_backend_instance;

}  // namespace
}  // namespace updrift::window

namespace updrift {

bool is_known_renderer(const std::string& renderer) {
    return renderer.empty() || renderer == "software" || renderer == "accelerated";
}

backend::Backend& window_backend(const WindowOptions& options) {
    window::window_options = options;
    return window::window_backend_instance;
}

}  // namespace updrift
