// Tones and pauses on the speaker, queued on a timer of 582.6 Hz.
#include <algorithm>
#include <cmath>
#include <limits>

#include "host/backend.h"
#include "host/game_clock.h"
#include "host/host.h"
#include "host/speaker.h"
#include "host/trace.h"
#include "platform/decimal_text.h"
#include "platform/internal.h"
#include "platform/platform.h"

namespace updrift {

namespace {

// The queue's timer runs at the chip's rate divided by 2048: 1.7164 ms a step.
constexpr double timer_step_ms = 1000.0 * 2048.0 / timer_base_hz;
constexpr double units_per_tick = 22;
constexpr double most_units = 65535;

// The speaker's queue on one clock: when its last sound runs out.
struct SoundQueue {
    double end_ms = 0;
    // The next sound is queued once at most one timer step of the last is left.
    double queue_time_ms() const { return end_ms - timer_step_ms; }
    // Queues a sound of steps timer steps at now_ms; gives when it starts.
    double queue(double now_ms, double steps) {
        const double start_ms = std::max(now_ms, end_ms);
        end_ms = start_ms + steps * timer_step_ms;
        return start_ms;
    }
};

// Everything timed here is timed on two clocks: the back end's, which paces
// what the player sees and hears, and the game's (game_clock.h), which the
// trace and the recording keep to. In the headless runner they are one clock
// and both sides of every sum are the same numbers.
SoundQueue on_back_end;
SoundQueue on_game_clock;

// A slower PC's frame work, played as a wait (--frame-ms); 0 for none.
double frame_work_ms = 0;
constexpr double long_ago_ms = -std::numeric_limits<double>::infinity();
EventTime last_frame{long_ago_ms, long_ago_ms};

std::string tone_trace_text(float freq_hz, float duration_ticks) {
    std::string text;
    append_general(text, freq_hz);
    text += '\t';
    append_general(text, duration_ticks);
    return text;
}

}  // namespace

void reset_sound() {
    on_back_end = SoundQueue{};
    on_game_clock = SoundQueue{};
    last_frame = {long_ago_ms, long_ago_ms};
}

void set_frame_work_ms(double ms) { frame_work_ms = ms; }

void frame_work() {
    if (frame_work_ms <= 0) return;
    wait_on_both_clocks(
        {last_frame.game_ms + frame_work_ms, last_frame.back_end_ms + frame_work_ms});
    // The time the frame's pause will be queued at: now, or once at most one
    // timer step of the previous pause is left.
    last_frame = {std::max(game_clock_ms(), on_game_clock.queue_time_ms()),
                  std::max(backend::now_ms(), on_back_end.queue_time_ms())};
}

void play_tone(float freq_hz, float duration_ticks) {
    end_poll_streak();
    const bool audible_range = freq_hz >= 37 && freq_hz <= 32767;
    if ((freq_hz != 0 && !audible_range) || !(duration_ticks >= 0))
        stop_program("Illegal function call", "play_tone");
    const double units = std::min(most_units, std::nearbyint(duration_ticks * units_per_tick));
    if (units == 0) return;
    const double steps = units + std::floor(units / 2);
    wait_on_both_clocks({on_game_clock.queue_time_ms(), on_back_end.queue_time_ms()});
    const EventTime start{on_game_clock.queue(game_clock_ms(), steps),
                          on_back_end.queue(backend::now_ms(), steps)};
    backend::speaker(freq_hz, start.back_end_ms, on_back_end.end_ms);
    if (tracing()) note_event_at(start, "tone", tone_trace_text(freq_hz, duration_ticks));
}

}  // namespace updrift
