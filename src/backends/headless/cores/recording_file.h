// A recording as a file to keep and send: a header that names the format and
// carries what its replay depends on besides the keys (the clock, the frame
// pause, the pictures' digests, the record "dats.qel" held), then the keys as
// key script lines. docs/RECORDING.md describes it line by line.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "backends/headless/cores/key_script.h"
#include "host/recording.h"

namespace updrift::headless {

// The header's parts and their lines are the game's own (host/recording.h),
// so that the page writes them too.
using updrift::escaped_record;
using updrift::header_lines_after_clock;
using updrift::recorded_pictures;
using updrift::RecordingHeader;

// A record longer than this is no record the game wrote (it writes two
// short lines); a recording carrying one is refused, and none is made.
inline constexpr std::size_t largest_recorded_record_bytes = 4096;

// Which version a recording's first line says: the version line's number,
// 0 for a recording from before the format had one (a key script with a
// clock line), or -1 with error set for a version line that names none.
int recording_version(std::string_view first_line, std::string& error);

// Takes a version 1 header a line at a time, from its first line on.
class HeaderReader {
public:
    enum class Step { more, done, refused };
    Step take(std::string_view line);
    const RecordingHeader& header() const { return header_; }
    const std::string& error() const { return error_; }
    int lines_taken() const { return lines_taken_; }
    // What the header still lacks, for a file that ends before it is whole.
    std::string missing_part() const;

private:
    bool take_picture(std::string_view line);
    bool take_record(std::string_view line);
    RecordingHeader header_;
    std::string error_;
    int lines_taken_ = 0;
    std::size_t pictures_taken_ = 0;
};

struct Recording {
    RecordingHeader header;
    std::vector<ScriptedKey> keys;
};

// A whole version 1 recording; false with error set ("line N: ...", or the
// version it is when it is not version 1).
bool parse_recording(std::string_view text, Recording& recording, std::string& error);

// A picture's bytes; "" with missing set when there is none; false with
// error set when it is not a regular file, cannot be read or is longer than
// any picture.
bool read_picture_file(const std::filesystem::path& path, std::string& bytes, bool& missing,
                       std::string& error);
// The digests of the pictures in folder, in recorded_pictures' order
// ("missing" for one that is not there); false with error set when one
// cannot be read.
bool picture_digests_in(const std::filesystem::path& folder, std::array<std::string, 4>& digests,
                        std::string& error);
// The names of the pictures whose digests differ, ", " between; "" for none.
std::string differing_pictures(const std::array<std::string, 4>& recorded,
                               const std::array<std::string, 4>& here);

// The record file's bytes: "" when there is none; false with error set when
// it is not a regular file, cannot be read, or is longer than a record.
bool read_record_file(const std::filesystem::path& path, std::string& bytes, std::string& error);

}  // namespace updrift::headless
