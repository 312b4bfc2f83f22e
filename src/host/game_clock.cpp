// The game's clock, the keys in transit to the keyboard queue, and the
// recording of the keys that entered it.
#include "host/game_clock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <limits>
#include <optional>

#include "host/backend.h"
#include "host/host.h"
#include "platform/internal.h"
#include "platform/platform.h"

namespace updrift {

namespace {

constexpr double seconds_per_day = 86400;

struct GameClock {
    double now_ms = 0;
    // The clock's value the last time keys could have entered the queue; a
    // key handed over later must carry a later time, or a replay would hand
    // it to an earlier poll.
    double last_delivery_ms = 0;
    std::optional<double> time_of_day_at_start_s;
    std::deque<std::string> keys_in_transit;
    LineSink* recording = nullptr;
};

GameClock game_clock;

// A number as a key script writes it: digits and a point, never an exponent,
// with at least 17 significant digits, so that it reads back bit for bit.
std::string plain_decimal(double value) {
    if (!(value > 0)) return "0";
    const int decimals = std::max(0, 17 - static_cast<int>(std::floor(std::log10(value))));
    char text[400];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

void record_key(const std::string& key) {
    game_clock.recording->write_line(plain_decimal(game_clock.now_ms) + " " + key_script_word(key));
    game_clock.recording->flush();  // a session that crashes keeps its keys
}

void deliver_keys_in_transit() {
    while (!game_clock.keys_in_transit.empty()) {
        const std::string& key = game_clock.keys_in_transit.front();
        if (keyboard_push(key) && game_clock.recording) record_key(key);
        game_clock.keys_in_transit.pop_front();
    }
}

}  // namespace

double game_clock_ms() { return game_clock.now_ms; }

void set_game_clock_ms(double t_ms) { game_clock.now_ms = t_ms; }

double time_of_day_at_start_seconds() {
    if (!game_clock.time_of_day_at_start_s) {
        const double now_s = backend::time_of_day_seconds() - game_clock.now_ms / 1000;
        game_clock.time_of_day_at_start_s =
            now_s < 0 ? std::fmod(now_s, seconds_per_day) + seconds_per_day : now_s;
    }
    return *game_clock.time_of_day_at_start_s;
}

void set_time_of_day_at_start(double seconds) { game_clock.time_of_day_at_start_s = seconds; }

double time_of_day_on_game_clock() {
    return std::fmod(time_of_day_at_start_seconds() + game_clock.now_ms / 1000, seconds_per_day);
}

void key_arrived(const std::string& key) {
    if (!key.empty()) game_clock.keys_in_transit.push_back(key);
}

std::size_t keys_in_transit() { return game_clock.keys_in_transit.size(); }

void reach_game_time(double t_ms) {
    if (t_ms > game_clock.now_ms) game_clock.now_ms = t_ms;
    if (game_clock.now_ms > game_clock.last_delivery_ms) deliver_keys_in_transit();
    game_clock.last_delivery_ms = game_clock.now_ms;
}

void wait_on_both_clocks(const EventTime& until) {
    backend::wait_until_ms(until.back_end_ms);
    reach_game_time(until.game_ms);
}

void hand_over_keys_after(double waited_ms) {
    // At least a microsecond, and always a step the clock can hold.
    const double now = game_clock.now_ms;
    double t_ms = now + std::max(waited_ms, 0.001);
    if (!(t_ms > now)) t_ms = std::nextafter(now, std::numeric_limits<double>::infinity());
    reach_game_time(t_ms);
}

void start_recording(LineSink* sink) {
    game_clock.recording = sink;
    if (!sink) return;
    sink->write_line("# updrift recording: updrift-sim --replay FILE plays it again");
    sink->write_line("clock " + plain_decimal(time_of_day_at_start_seconds()));
    sink->flush();
}

void flush_recording() {
    if (game_clock.recording) game_clock.recording->flush();
}

void reset_game_clock() { game_clock = GameClock{}; }

std::string key_script_word(const std::string& key) {
    if (key == " ") return "Space";
    return key_event_text(key);
}

}  // namespace updrift
