// The recording of a session: every key that enters the keyboard queue, at
// the game's clock (game_clock.h), after a header that names the format and
// what the replay depends on besides the keys. "updrift-sim --replay" plays
// it again; docs/RECORDING.md describes the file.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "host/trace.h"

namespace updrift {

// The first line of every recording in this format, and its parts.
inline constexpr std::string_view recording_format_name = "updrift-recording";
inline constexpr int recording_format_version = 1;
inline constexpr std::string_view recording_version_line = "updrift-recording 1";

// The pictures a round depends on, in the order the header lists them.
inline constexpr std::array<const char*, 4> recorded_pictures = {"title.efx", "main.efx",
                                                                 "high.efx", "sprites.efx"};

// What a replay depends on besides the keys, as the header carries it.
struct RecordingHeader {
    double clock_seconds = 0;
    double frame_ms = 0;  // 0: no frame pause was set
    // 64 hexadecimal digits of SHA-256 each, or "missing".
    std::array<std::string, 4> picture_digests;
    std::string record;  // the bytes of "dats.qel" when the session began
};

// The lines that follow the version line and the clock line.
std::vector<std::string> header_lines_after_clock(const RecordingHeader& header);

// The record's bytes on one line: printable ASCII but '%' as itself, every
// other byte as %XX.
std::string escaped_record(std::string_view bytes);

// From now on every key that enters the keyboard queue is written to sink as
// a key script line at the game's clock, after the version line, the clock
// line (the time of day the clock started from) and the rest of the header,
// header_after_clock; nullptr stops the recording.
void start_recording(LineSink* sink, const std::vector<std::string>& header_after_clock = {});

// A number as a key script writes it: digits and a point, never an exponent,
// with at least 17 significant digits, so that it reads back bit for bit.
std::string plain_decimal(double value);

// A key text as a key script writes it: a printable character as itself,
// "Space", "ext:N" for an extended key, "chr:N" for any other character.
std::string key_script_word(const std::string& key);

// A key has entered the keyboard queue: written as a line when recording.
void record_key(const std::string& key);
void flush_recording();
// No recording, as at program start.
void reset_recording();

}  // namespace updrift
