// The key script that a recording writes as the session goes.
#include "host/recording.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/game_clock.h"
#include "platform/internal.h"

namespace updrift {

namespace {

LineSink* recording = nullptr;

// A number as a key script writes it: digits and a point, never an exponent,
// with at least 17 significant digits, so that it reads back bit for bit.
std::string plain_decimal(double value) {
    if (!(value > 0)) return "0";
    const int decimals = std::max(0, 17 - static_cast<int>(std::floor(std::log10(value))));
    char text[400];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace

void start_recording(LineSink* sink) {
    recording = sink;
    if (!sink) return;
    sink->write_line("# updrift recording: updrift-sim --replay FILE plays it again");
    sink->write_line("clock " + plain_decimal(time_of_day_at_start_seconds()));
    flush_recording();
}

std::string key_script_word(const std::string& key) {
    if (key == " ") return "Space";
    return key_event_text(key);
}

void record_key(const std::string& key) {
    if (!recording) return;
    recording->write_line(plain_decimal(game_clock_ms()) + " " + key_script_word(key));
    flush_recording();  // a session that crashes keeps its keys
}

// A recording whose reader went away is over; the game goes on.
void flush_recording() {
    if (!recording) return;
    recording->flush();
    if (recording->reader_gone()) recording = nullptr;
}

void reset_recording() { recording = nullptr; }

}  // namespace updrift
