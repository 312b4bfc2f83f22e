// The window back end: the 320 x 200 screen in a resizable SDL2 window at the
// 4:3 shape it had on a CRT, keys as the PC's keyboard gave them, and the PC
// speaker as a square wave through SDL audio. All pacing comes from one
// monotonic clock, so the game keeps its timing with or without a sound device.
#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include "platform/backend.h"
#include "platform/platform.h"

namespace updrift::backend {
namespace {

// ---- The clock ----

using SteadyClock = std::chrono::steady_clock;
const SteadyClock::time_point clock_epoch = SteadyClock::now();

double milliseconds_since_epoch(SteadyClock::time_point when) {
    return std::chrono::duration<double, std::milli>(when - clock_epoch).count();
}

void sleep_until_ms(double t_ms) {
    const auto offset = std::chrono::duration<double, std::milli>(t_ms);
    std::this_thread::sleep_until(clock_epoch +
                                  std::chrono::duration_cast<SteadyClock::duration>(offset));
}

// ---- The window ----

constexpr int default_window_width = 960;
constexpr int default_window_height = 720;
constexpr int minimum_window_width = 320;
constexpr int minimum_window_height = 240;
constexpr int crt_aspect_width = 4;
constexpr int crt_aspect_height = 3;
constexpr double fallback_refresh_hz = 60;
constexpr double first_present_cost_ms = 2;

struct Window {
    bool sdl_started = false;
    SDL_Window* sdl_window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* screen_texture = nullptr;     // 320 x 200, enlarged by whole pixels
    SDL_Texture* prescaled_texture = nullptr;  // whole multiple of 320 x 200, scaled smoothly
    int prescaled_width = 0;
    int prescaled_height = 0;
    bool fullscreen = false;
    bool redraw_needed = true;
    double present_interval_ms = 1000 / fallback_refresh_hz;
    double next_present_ms = 0;
    double present_cost_ms = first_present_cost_ms;  // recent worst time one present took
    std::array<std::uint8_t, screen_bytes> shown_pixels{};
    Palette shown_palette{};
};
Window window;

// ---- The speaker ----

constexpr int speaker_sample_rate_hz = 48000;
constexpr int speaker_buffer_samples = 512;
constexpr int max_tone_segments = 64;
constexpr double speaker_volume = 0.15;
constexpr double tone_ramp_ms = 1.5;          // fade in and out, against clicks
constexpr double timeline_snap_ms = 25;       // audio clock this far off: start it afresh
constexpr double timeline_follow_rate = 0.05; // share of the drift corrected per buffer
constexpr double finished_tone_keep_ms = 500;

struct ToneSegment {
    double freq_hz = 0;
    double start_ms = 0;
    double end_ms = 0;
};

struct Speaker {
    SDL_AudioDeviceID device = 0;
    bool audio_initialised = false;
    int sample_rate_hz = speaker_sample_rate_hz;
    double latency_ms = 0;
    // Shared between the game and the audio thread, under the lock: the
    // tones still to come, in time order, never overlapping.
    std::mutex segments_lock;
    std::array<ToneSegment, max_tone_segments> segments{};
    int segment_count = 0;
    // The audio thread's own: where its next buffer lies on the clock and the
    // state of the wave.
    bool timeline_started = false;
    double next_buffer_start_ms = 0;
    double wave_phase = 0;  // 0 to 1 through one period
    double wave_freq_hz = 0;
    double wave_amplitude = 0;
};
Speaker speaker_state;

// ---- Opening the window ----

[[noreturn]] void fail_to_start(const char* what) {
    std::fprintf(stderr, "Updrift: %s: %s\n", what, SDL_GetError());
    throw ProgramExit{1, "exit"};
}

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

void create_screen_texture() {
    window.screen_texture = SDL_CreateTexture(window.renderer, SDL_PIXELFORMAT_ARGB8888,
                                              SDL_TEXTUREACCESS_STREAMING, screen_width,
                                              screen_height);
    if (!window.screen_texture) fail_to_start("cannot create the screen texture");
    SDL_SetTextureScaleMode(window.screen_texture, SDL_ScaleModeNearest);
}

void open_window() {
    // Presenting must never hold the game up, so no waiting for the display's
    // vertical retrace: the presents are paced by the clock instead.
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    window.sdl_window = SDL_CreateWindow(
        "Updrift", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, default_window_width,
        default_window_height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window.sdl_window) fail_to_start("cannot open the window");
    SDL_SetWindowMinimumSize(window.sdl_window, minimum_window_width, minimum_window_height);
    window.renderer = SDL_CreateRenderer(window.sdl_window, -1,
                                         SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
    if (!window.renderer) window.renderer = SDL_CreateRenderer(window.sdl_window, -1, 0);
    if (!window.renderer) fail_to_start("cannot draw into the window");
    create_screen_texture();
    read_refresh_rate();
    window.redraw_needed = true;
    window.next_present_ms = now_ms();
    SDL_StartTextInput();
}

// ---- Opening the speaker ----

void fill_audio_buffer(void* userdata, Uint8* stream, int length_bytes);

void open_speaker() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;  // no sound: the game runs silent
    speaker_state.audio_initialised = true;
    SDL_AudioSpec wanted{};
    wanted.freq = speaker_sample_rate_hz;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 1;
    wanted.samples = speaker_buffer_samples;
    wanted.callback = fill_audio_buffer;
    SDL_AudioSpec obtained{};
    speaker_state.device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained,
                                               SDL_AUDIO_ALLOW_FREQUENCY_CHANGE |
                                                   SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (speaker_state.device == 0) return;
    speaker_state.sample_rate_hz = obtained.freq;
    // A buffer filled now is heard once the one the device is playing has run out.
    speaker_state.latency_ms = 1000.0 * obtained.samples / obtained.freq;
    SDL_PauseAudioDevice(speaker_state.device, 0);
}

// ---- Presenting the screen ----

bool screen_unchanged() {
    return std::memcmp(window.shown_pixels.data(), display.pixels.data(), screen_bytes) == 0 &&
           window.shown_palette == display.palette;
}

std::uint32_t eight_bit(std::uint8_t six_bit_value) {
    return (six_bit_value * 255u + 31u) / 63u;
}

void copy_screen_to_texture() {
    std::array<std::uint32_t, 256> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const Rgb6& rgb = display.palette[i];
        colours[i] = 0xFF000000u | eight_bit(rgb[0]) << 16 | eight_bit(rgb[1]) << 8 |
                     eight_bit(rgb[2]);
    }
    void* texels = nullptr;
    int pitch_bytes = 0;
    if (SDL_LockTexture(window.screen_texture, nullptr, &texels, &pitch_bytes) != 0) return;
    for (int y = 0; y < screen_height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(texels) +
                                                     static_cast<std::ptrdiff_t>(y) * pitch_bytes);
        const std::uint8_t* source = display.pixels.data() + y * screen_width;
        for (int x = 0; x < screen_width; ++x) row[x] = colours[source[x]];
    }
    SDL_UnlockTexture(window.screen_texture);
    window.shown_pixels = display.pixels;
    window.shown_palette = display.palette;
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
    const int height =
        screen_height * std::max(1, (target.h + screen_height - 1) / screen_height);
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

void schedule_next_present(double now) {
    window.next_present_ms += window.present_interval_ms;
    if (window.next_present_ms <= now) window.next_present_ms = now + window.present_interval_ms;
}

void note_present_cost(double cost_ms) {
    window.present_cost_ms = cost_ms > window.present_cost_ms
                                 ? cost_ms
                                 : 0.95 * window.present_cost_ms + 0.05 * cost_ms;
}

// Presents the screen when a present is due and the screen has changed, but
// only when that can be done before deadline_ms; otherwise it stays due.
void present_if_due(double deadline_ms) {
    if (!window.renderer) return;
    const double now = now_ms();
    if (now < window.next_present_ms) return;
    if (!window.redraw_needed && screen_unchanged()) {
        schedule_next_present(now);
        return;
    }
    if (now + window.present_cost_ms > deadline_ms) return;
    present_screen();
    note_present_cost(now_ms() - now);
    schedule_next_present(now);
}

// ---- Keys and window events ----

void push_character(char character) {
    keyboard_push(std::string(1, character));
}

void push_extended_key(int scan_code) {
    keyboard_push(std::string{'\0', static_cast<char>(scan_code)});
}

// The scan code of a key that the PC gave as code 0 and a scan code, or 0.
// The keypad gives the cursor keys while num lock is off.
int extended_scan_code(const SDL_Keysym& key) {
    const bool num_lock = (key.mod & KMOD_NUM) != 0;
    switch (key.scancode) {
    case SDL_SCANCODE_LEFT: return 75;
    case SDL_SCANCODE_RIGHT: return 77;
    case SDL_SCANCODE_UP: return 72;
    case SDL_SCANCODE_DOWN: return 80;
    case SDL_SCANCODE_HOME: return 71;
    case SDL_SCANCODE_END: return 79;
    case SDL_SCANCODE_PAGEUP: return 73;
    case SDL_SCANCODE_PAGEDOWN: return 81;
    case SDL_SCANCODE_INSERT: return 82;
    case SDL_SCANCODE_DELETE: return 83;
    case SDL_SCANCODE_KP_4: return num_lock ? 0 : 75;
    case SDL_SCANCODE_KP_6: return num_lock ? 0 : 77;
    case SDL_SCANCODE_KP_8: return num_lock ? 0 : 72;
    case SDL_SCANCODE_KP_2: return num_lock ? 0 : 80;
    case SDL_SCANCODE_KP_7: return num_lock ? 0 : 71;
    case SDL_SCANCODE_KP_1: return num_lock ? 0 : 79;
    case SDL_SCANCODE_KP_9: return num_lock ? 0 : 73;
    case SDL_SCANCODE_KP_3: return num_lock ? 0 : 81;
    case SDL_SCANCODE_KP_0: return num_lock ? 0 : 82;
    case SDL_SCANCODE_KP_PERIOD: return num_lock ? 0 : 83;
    case SDL_SCANCODE_F11: return 133;
    case SDL_SCANCODE_F12: return 134;
    default: break;
    }
    if (key.scancode >= SDL_SCANCODE_F1 && key.scancode <= SDL_SCANCODE_F10) {
        return 59 + (key.scancode - SDL_SCANCODE_F1);
    }
    return 0;
}

void toggle_fullscreen() {
    window.fullscreen = !window.fullscreen;
    SDL_SetWindowFullscreen(window.sdl_window,
                            window.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    SDL_ShowCursor(window.fullscreen ? SDL_DISABLE : SDL_ENABLE);
    window.redraw_needed = true;
}

// Keys that bring no typed text: the control keys, Ctrl with a letter and
// the extended keys. Typed characters arrive as text input instead.
void handle_key_down(const SDL_Keysym& key, bool repeated) {
    const bool alt = (key.mod & KMOD_ALT) != 0;
    const bool ctrl = (key.mod & KMOD_CTRL) != 0;
    const bool shift = (key.mod & KMOD_SHIFT) != 0;
    if (alt && key.scancode == SDL_SCANCODE_RETURN) {
        if (!repeated) toggle_fullscreen();
        return;
    }
    switch (key.scancode) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: push_character('\r'); return;
    case SDL_SCANCODE_ESCAPE: push_character('\x1B'); return;
    case SDL_SCANCODE_BACKSPACE: push_character('\b'); return;
    case SDL_SCANCODE_TAB:
        if (shift) {
            push_extended_key(15);
        } else {
            push_character('\t');
        }
        return;
    default: break;
    }
    if (ctrl && !alt && key.sym >= SDLK_a && key.sym <= SDLK_z) {
        push_character(static_cast<char>(key.sym - SDLK_a + 1));
        return;
    }
    const int scan_code = extended_scan_code(key);
    if (scan_code != 0) push_extended_key(scan_code);
}

void handle_text_input(const char* text) {
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c >= ' ' && *c <= '~') push_character(*c);
    }
}

void handle_window_event(const SDL_WindowEvent& event) {
    switch (event.event) {
    case SDL_WINDOWEVENT_MOVED:
    case SDL_WINDOWEVENT_DISPLAY_CHANGED: read_refresh_rate(); break;
    default: break;
    }
    window.redraw_needed = true;
}

[[noreturn]] void close_window_and_exit() {
    finish();
    throw ProgramExit{0, "exit"};
}

void handle_event(const SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT: close_window_and_exit();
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

// ---- Playing the speaker ----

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

// Where on the game's clock the buffer being filled will be heard: the clock
// now plus the device's delay, following the audio clock smoothly so that
// tones stay continuous from buffer to buffer.
double place_buffer_on_clock(double buffer_ms) {
    Speaker& s = speaker_state;
    const double heard_ms = now_ms() + s.latency_ms;
    if (!s.timeline_started || std::fabs(heard_ms - s.next_buffer_start_ms) > timeline_snap_ms) {
        s.next_buffer_start_ms = heard_ms;
        s.timeline_started = true;
    } else {
        s.next_buffer_start_ms += timeline_follow_rate * (heard_ms - s.next_buffer_start_ms);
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
    int segment_count = 0;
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
    int segment = 0;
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
    int finished = 0;
    while (finished < s.segment_count &&
           s.segments[finished].end_ms < now - finished_tone_keep_ms) {
        ++finished;
    }
    if (finished == 0 && s.segment_count == max_tone_segments) finished = 1;
    std::copy(s.segments.begin() + finished, s.segments.begin() + s.segment_count,
              s.segments.begin());
    s.segment_count -= finished;
}

}  // namespace

// ---- The back end's operations ----

void start() {
#if defined(__linux__)
    // Wake from sleeps on time to the microsecond: the shortest frame pause
    // is 5.1 ms and must hold.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    SDL_SetMainReady();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) fail_to_start("cannot start the display");
    window.sdl_started = true;
    open_window();
    open_speaker();
}

double now_ms() {
    return milliseconds_since_epoch(SteadyClock::now());
}

void pump_events() {
    if (!window.sdl_window) return;
    SDL_Event event;
    while (SDL_PollEvent(&event)) handle_event(event);
}

void wait_until_ms(double t_ms) {
    for (;;) {
        pump_events();
        if (now_ms() >= t_ms) return;
        present_if_due(t_ms);
        const double now = now_ms();
        if (now >= t_ms) return;
        double wake_ms = t_ms;
        if (window.renderer && window.next_present_ms > now) {
            wake_ms = std::min(wake_ms, window.next_present_ms);
        }
        sleep_until_ms(wake_ms);
    }
}

void wait_for_input() {
    pump_events();
    if (!window.sdl_window) return;
    present_if_due(std::numeric_limits<double>::infinity());
    const double wait_ms = std::ceil(window.next_present_ms - now_ms());
    const int timeout_ms = static_cast<int>(std::clamp(wait_ms, 1.0, 1000.0));
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, timeout_ms)) {
        handle_event(event);
        pump_events();
    }
}

void speaker(double freq_hz, double start_ms, double end_ms) {
    Speaker& s = speaker_state;
    if (s.device == 0) return;
    const std::lock_guard<std::mutex> hold(s.segments_lock);
    make_room_for_tone(start_ms, now_ms());
    if (freq_hz <= 0 || end_ms <= start_ms) return;
    s.segments[s.segment_count++] = ToneSegment{freq_hz, start_ms, end_ms};
}

double time_of_day_seconds() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t whole_seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&whole_seconds, &local);
    const double fraction =
        std::chrono::duration<double>(now - std::chrono::system_clock::from_time_t(whole_seconds))
            .count();
    return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + fraction;
}

void trace(std::string_view) {}

void finish() {
    Speaker& s = speaker_state;
    if (s.device != 0) SDL_CloseAudioDevice(s.device);
    s.device = 0;
    s.timeline_started = false;
    s.segment_count = 0;
    if (s.audio_initialised) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    s.audio_initialised = false;
    destroy_textures();
    if (window.renderer) SDL_DestroyRenderer(window.renderer);
    if (window.sdl_window) SDL_DestroyWindow(window.sdl_window);
    window.renderer = nullptr;
    window.sdl_window = nullptr;
    window.fullscreen = false;
    if (window.sdl_started) SDL_Quit();
    window.sdl_started = false;
}

}  // namespace updrift::backend
