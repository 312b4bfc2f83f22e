// Tones and pauses on the speaker, queued on a timer of 582.6 Hz.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/backend.h"
#include "platform/internal.h"
#include "platform/platform.h"

namespace updrift {

namespace {

constexpr double timer_step_ms = 1000.0 * 2048.0 / 1193180.0;  // 1.71642 ms
constexpr double units_per_tick = 22;
constexpr double most_units = 65535;

double sound_end_ms = 0;  // when the last queued sound runs out

// A slower PC's frame work, played as a wait (--frame-ms); 0 for none.
double frame_work_ms = 0;
double last_frame_ms = -std::numeric_limits<double>::infinity();

std::string tone_trace_text(float freq_hz, float duration_ticks) {
    char text[64];
    std::snprintf(text, sizeof text, "%g\t%g", static_cast<double>(freq_hz),
                  static_cast<double>(duration_ticks));
    return text;
}

}  // namespace

void reset_sound() {
    sound_end_ms = 0;
    last_frame_ms = -std::numeric_limits<double>::infinity();
}

void set_frame_work_ms(double ms) { frame_work_ms = ms; }

void frame_work() {
    if (frame_work_ms <= 0) return;
    backend::wait_until_ms(last_frame_ms + frame_work_ms);
    // The time the frame's pause will be queued at: now, or once at most one
    // timer step of the previous pause is left.
    last_frame_ms = std::max(backend::now_ms(), sound_end_ms - timer_step_ms);
}

void play_tone(float freq_hz, float duration_ticks) {
    end_poll_streak();
    const bool audible_range = freq_hz >= 37 && freq_hz <= 32767;
    if ((freq_hz != 0 && !audible_range) || !(duration_ticks >= 0))
        stop_program("Illegal function call", "play_tone");
    const double units = std::min(most_units, std::nearbyint(duration_ticks * units_per_tick));
    if (units == 0) return;
    const double steps = units + std::floor(units / 2);
    // The new sound is queued once at most one timer step of the last is left.
    backend::wait_until_ms(sound_end_ms - timer_step_ms);
    const double start_ms = std::max(backend::now_ms(), sound_end_ms);
    sound_end_ms = start_ms + steps * timer_step_ms;
    backend::speaker(freq_hz, start_ms, sound_end_ms);
    note_event("tone", tone_trace_text(freq_hz, duration_ticks));
}

}  // namespace updrift
