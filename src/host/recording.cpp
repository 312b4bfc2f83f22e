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

}  // namespace

std::string plain_decimal(double value) {
    if (!(value > 0)) return "0";
    const int decimals = std::max(0, 17 - static_cast<int>(std::floor(std::log10(value))));
    char text[400];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

void start_recording(LineSink* sink, const std::vector<std::string>& header_after_clock) {
    recording = sink;
    if (!sink) return;
    sink->write_line(recording_version_line);
    sink->write_line("clock " + plain_decimal(time_of_day_at_start_seconds()));
    for (const std::string& line : header_after_clock) sink->write_line(line);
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
