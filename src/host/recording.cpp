// The key script that a recording writes as the session goes.
#include "host/recording.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/game_clock.h"
#include "platform/internal.h"

namespace updrift {

namespace {

// Borrowed, not owned: the sink must stay alive until it is replaced, reset or found without its
// reader.
LineSink* recording = nullptr;
constexpr char hex_digits[] = "0123456789ABCDEF";

}  // namespace

std::string plain_decimal(double value) {
    // Zero, negative values and NaN end here, as log10 below needs a positive number.
    if (!(value > 0)) return "0";
    // For 1234.5 the floor of log10 is 3, which gives 14 decimals and so 18 significant digits.
    const int decimals = std::max(0, 17 - static_cast<int>(std::floor(std::log10(value))));
    char text[400];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string escaped_record(std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // A space becomes %20 and '%' becomes %25, so the record stays one word and each '%' in
        // the result begins an escape.
        if (byte > ' ' && byte < 127 && byte != '%') {
            text += c;
            continue;
        }
        text += '%';
        text += hex_digits[byte >> 4];
        text += hex_digits[byte & 15];
    }
    return text;
}

std::vector<std::string> header_lines_after_clock(const RecordingHeader& header) {
    std::vector<std::string> lines;
    if (header.frame_ms > 0) lines.push_back("frame-ms " + plain_decimal(header.frame_ms));
    for (std::size_t i = 0; i < recorded_pictures.size(); ++i)
        lines.push_back(std::string("picture ") + recorded_pictures[i] + " " +
                        header.picture_digests[i]);
    lines.push_back("record " + escaped_record(header.record));
    return lines;
}

void start_recording(LineSink* sink, const std::vector<std::string>& header_after_clock) {
    recording = sink;
    if (!sink) return;
    sink->write_line(recording_version_line);
    // Asking for the time of day also fixes it if nothing has yet, so later readings of the game's
    // clock count from the value written here.
    sink->write_line("clock " + plain_decimal(time_of_day_at_start_seconds()));
    for (const std::string& line : header_after_clock) sink->write_line(line);
    flush_recording();
}

std::string key_script_word(const std::string& key) {
    if (key == " ") return "Space";
    return key_event_text(key);
}

// Reached from deliver_keys_in_transit once the queue has taken the key and the game's clock has
// moved on, so the line carries the time of delivery, not of the key press.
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
