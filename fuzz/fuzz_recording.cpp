// libFuzzer target for the recording file's reader: any bytes as a
// recording. One that reads has a whole header (a clock of the day, a frame
// pause of at most a second, four digests, a record of at most 4096 bytes)
// and keys in time order, each a key text the keyboard knows; written out
// again, as the programs write recordings, it reads back the same. One that
// does not gives a reason. An input that starts with "+" is read after a
// whole header.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "backends/headless/cores/recording_file.h"
#include "fuzz_support.h"
#include "host/game_clock.h"
#include "host/recording.h"

namespace {

using namespace updrift;

void check_header(const headless::RecordingHeader& header) {
    if (!(header.clock_seconds >= 0 && header.clock_seconds <= seconds_per_day))
        fuzzing::fail("a clock outside the day");
    if (!(header.frame_ms >= 0 && header.frame_ms <= 1000)) fuzzing::fail("a frame pause too long");
    if (header.record.size() > headless::largest_recorded_record_bytes)
        fuzzing::fail("a record longer than any");
    for (const std::string& digest : header.picture_digests)
        if (digest != "missing" && digest.size() != 64) fuzzing::fail("a digest of another size");
}

void check_keys(const headless::Recording& recording) {
    double last_ms = 0;
    for (const headless::ScriptedKey& key : recording.keys) {
        if (!(std::isfinite(key.at_ms) && key.at_ms >= last_ms))
            fuzzing::fail("a time out of order");
        const bool known = key.key.size() == 1 || (key.key.size() == 2 && key.key[0] == '\0');
        if (!known) fuzzing::fail("a key the keyboard does not know");
        last_ms = key.at_ms;
    }
}

// The recording as updrift --record writes it.
std::string written_again(const headless::Recording& recording) {
    std::string text = std::string(recording_version_line) + "\nclock " +
                       plain_decimal(recording.header.clock_seconds) + "\n";
    for (const std::string& line : headless::header_lines_after_clock(recording.header))
        text += line + "\n";
    for (const headless::ScriptedKey& key : recording.keys)
        text += plain_decimal(key.at_ms) + " " + key_script_word(key.key) + "\n";
    return text;
}

void check_round_trip(const headless::Recording& recording) {
    headless::Recording again;
    std::string error;
    if (!headless::parse_recording(written_again(recording), again, error))
        fuzzing::fail("a recording written again does not read: " + error);
    const headless::RecordingHeader& a = recording.header;
    const headless::RecordingHeader& b = again.header;
    const bool same_header = a.clock_seconds == b.clock_seconds && a.record == b.record &&
                             a.picture_digests == b.picture_digests && a.frame_ms == b.frame_ms;
    if (!same_header) fuzzing::fail("a header written again reads otherwise");
    if (again.keys.size() != recording.keys.size()) fuzzing::fail("keys lost in writing again");
    for (std::size_t i = 0; i < again.keys.size(); ++i)
        if (again.keys[i].at_ms != recording.keys[i].at_ms ||
            again.keys[i].key != recording.keys[i].key)
            fuzzing::fail("a key written again reads otherwise");
}

}  // namespace

// A whole header, for inputs that are read as the lines after it: random
// bytes seldom spell one, and the key lines and the header's end are where
// a recording is read longest.
const std::string whole_header =
    std::string(recording_version_line) +
    "\nclock 5\npicture title.efx missing\npicture main.efx missing\n"
    "picture high.efx missing\npicture sprites.efx missing\nrecord JO%0D%0A%20975%20%0D%0A\n";

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An input that starts with a '+' is the lines after a whole header.
    const bool after_header = size > 0 && data[0] == '+';
    const std::string input(reinterpret_cast<const char*>(data) + (after_header ? 1 : 0),
                            size - (after_header ? 1 : 0));
    const std::string text = after_header ? whole_header + input : input;
    headless::Recording recording;
    std::string error;
    if (!headless::parse_recording(text, recording, error)) {
        if (error.empty()) fuzzing::fail("a refusal without a reason");
        return 0;
    }
    check_header(recording.header);
    check_keys(recording);
    check_round_trip(recording);
    return 0;
}
