// The recording file: its header written and read, its record escaped, and
// the digests of the pictures it was played with.
#include "backends/headless/cores/recording_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "backends/headless/cores/sha256.h"
#include "host/escaped_text.h"
#include "host/recording.h"

namespace updrift::headless {

namespace {

// Stands in a picture line where a digest would, so that a picture absent both when recorded and
// now compares as equal.
constexpr std::string_view missing_picture = "missing";
// A picture the loader would take is far smaller; a file this long is read
// no further, so that a device or a huge file cannot hold the digest up.
constexpr std::size_t largest_picture_bytes = std::size_t{16} << 20;

std::string_view without_line_end(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

bool is_digest(std::string_view text) {
    if (text == missing_picture) return true;
    // Capital letters are refused: digests are later compared as plain text, so one digest must
    // have one spelling.
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The record's line back into its bytes; false with error set.
bool unescaped_record(std::string_view text, std::string& bytes, std::string& error) {
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The limit is on decoded bytes, since an escape takes three characters for one byte. It
        // is tested before each byte is added, so a record of exactly the limit passes and one
        // more byte is refused.
        if (bytes.size() == largest_recorded_record_bytes) {
            error = "the record is longer than " + std::to_string(largest_recorded_record_bytes) +
                    " bytes";
            return false;
        }
        if (text[i] != '%') {
            bytes += text[i];
            continue;
        }
        // A '%' too near the end gives -1 here in place of a read past the text.
        const int high = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
        if (high < 0 || low < 0) {
            error = "the record has a '%' without two hexadecimal digits after it";
            return false;
        }
        // "%1A" gives 1 * 16 + 10 = 26. The two digits are skipped here and the '%' by the loop's
        // own step.
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

// "WORD VALUE": the value, or nothing when the line is not that word's.
std::optional<std::string_view> value_of(std::string_view line, std::string_view word) {
    // The word has to end at a blank or at the line's end, so "records" is not "record". The word
    // alone has an empty value, which differs from no value. Only one blank is taken off; further
    // ones belong to the value, as in a record that begins with a space. The result is a view into
    // the line's text and lasts no longer.
    if (line.size() < word.size() || line.substr(0, word.size()) != word) return std::nullopt;
    if (line.size() == word.size()) return std::string_view{};
    if (line[word.size()] != ' ') return std::nullopt;
    return line.substr(word.size() + 1);
}

bool read_whole_regular_file(int fd, std::size_t most_bytes, std::string& bytes) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal has taken nothing and is tried again. Otherwise 0 is the
        // end of the file and a negative count a failure, with errno left for the caller's
        // message.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return got == 0;
        bytes.append(buffer, static_cast<std::size_t>(got));
        // Passing the limit, possibly by most of a buffer, still counts as success; callers find a
        // file too long by comparing the size.
        if (bytes.size() > most_bytes) return true;
    }
}

// The file's bytes, up to one past most_bytes; false with error set. A
// missing file gives "" and missing set.
bool read_bounded(const std::filesystem::path& path, std::size_t most_bytes, std::string& bytes,
                  bool& missing, std::string& error) {
    bytes.clear();
    missing = false;
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO. The test for a
    // regular file then looks at the open descriptor, so it speaks of the very file that is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        missing = true;
        return true;
    }
    struct stat info;
    bool good = fd >= 0 && ::fstat(fd, &info) == 0;
    if (good && !S_ISREG(info.st_mode)) {
        error = path.string() + " is not a regular file";
        ::close(fd);
        return false;
    }
    good = good && read_whole_regular_file(fd, most_bytes, bytes);
    // The message is made before the close, which may change errno.
    if (!good) error = "cannot read " + path.string() + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return good;
}

}  // namespace

int recording_version(std::string_view first_line, std::string& error) {
    first_line = without_line_end(first_line);
    // No version word gives 0 with error untouched, so the caller decides what such a file is; the
    // word with a bad number gives -1 with error set.
    const std::optional<std::string_view> number = value_of(first_line, recording_format_name);
    if (!number) return 0;
    // Six digits at most keep atoi within int.
    const bool digits = !number->empty() && number->size() <= 6 &&
                        number->find_first_not_of("0123456789") == std::string_view::npos;
    if (!digits) {
        error = "line 1: expected '" + std::string(recording_format_name) +
                " VERSION', VERSION a whole number, not '" + escaped_text(first_line) + "'";
        return -1;
    }
    return std::atoi(std::string(*number).c_str());
}

// ---- Reading the header ----

bool HeaderReader::take_picture(std::string_view line) {
    // Pictures must come in the order of recorded_pictures: the count taken so far picks both the
    // name this line must carry and the slot for its digest. take() calls this only while some are
    // left.
    const char* name = recorded_pictures[pictures_taken_];
    const std::optional<std::string_view> rest = value_of(line, "picture");
    // The prefix is peeled twice: from "picture NAME DIGEST" the first call leaves "NAME DIGEST",
    // the second the digest.
    const std::optional<std::string_view> digest = rest ? value_of(*rest, name) : std::nullopt;
    if (!digest || !is_digest(*digest)) {
        error_ = std::string("expected 'picture ") + name +
                 " DIGEST', DIGEST 64 hexadecimal digits of SHA-256 or 'missing'";
        return false;
    }
    header_.picture_digests[pictures_taken_++] = std::string(*digest);
    return true;
}

bool HeaderReader::take_record(std::string_view line) {
    // A bare "record" passes, as a record of no bytes.
    const std::optional<std::string_view> value = value_of(line, "record");
    if (!value) {
        error_ = "expected 'record BYTES', the bytes of dats.qel";
        return false;
    }
    return unescaped_record(*value, header_.record, error_);
}

HeaderReader::Step HeaderReader::take(std::string_view line) {
    line = without_line_end(line);
    // The order is fixed, so the line's number and the pictures taken so far decide what it must
    // be: version, clock, perhaps frame-ms, the pictures, the record. The caller feeds lines for
    // as long as the step is more.
    const int number = ++lines_taken_;
    bool good = true;
    if (number == 1) {
        good = recording_version(line, error_) == recording_format_version;
        if (good) return Step::more;
        // recording_version sets error_ only for a malformed number; another version, or none,
        // gets its message here.
        if (error_.empty())
            error_ = "expected '" + std::string(recording_version_line) + "', not '" +
                     escaped_text(line) + "'";
    } else if (number == 2) {
        ScriptLine parsed;
        // A blank line or a key line parses well but is no clock; error_ is then still empty and
        // is filled below.
        good = parse_script_line(line, parsed, error_) && parsed.kind == ScriptLine::Kind::clock;
        if (good) header_.clock_seconds = parsed.value;
        else if (error_.empty()) error_ = "expected 'clock SECONDS'";
    } else if (number == 3 && value_of(line, "frame-ms")) {
        good = parse_plain_decimal(*value_of(line, "frame-ms"), header_.frame_ms) &&
               header_.frame_ms <= 1000;
        if (!good) error_ = "expected 'frame-ms MS' with MS a decimal number from 0 to 1000";
    } else if (pictures_taken_ < recorded_pictures.size()) {
        good = take_picture(line);
    } else {
        good = take_record(line);
        if (good) return Step::done;
    }
    if (!good) error_ = "line " + std::to_string(number) + ": " + error_;
    return good ? Step::more : Step::refused;
}

std::string HeaderReader::missing_part() const {
    if (lines_taken_ == 0) return "it is empty";
    // Only the first part lacking is named, in header order: after one line that is the clock,
    // though the pictures are lacking too; after two it is the pictures.
    std::string lacking = lines_taken_ < 2 ? "its clock line" : "";
    if (pictures_taken_ < recorded_pictures.size())
        lacking = lacking.empty() ? std::string("its picture lines") : lacking;
    if (lacking.empty()) lacking = "its record line";
    return "its header ends after line " + std::to_string(lines_taken_) + ", without " + lacking;
}

// ---- A whole recording ----

namespace {

bool take_key_lines(std::string_view text, int line_number, std::vector<ScriptedKey>& keys,
                    std::string& error) {
    double last_ms = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // The count comes in as the number of header lines, so after a header of 7 lines the first
        // line here is reported as 8.
        ++line_number;
        ScriptLine parsed;
        std::string why;
        if (parse_script_line(line, parsed, why) && parsed.kind == ScriptLine::Kind::clock)
            why = "a clock line after the header";
        const bool has_keys =
            parsed.kind == ScriptLine::Kind::key || parsed.kind == ScriptLine::Kind::text;
        // Nothing sorts these keys here, so their order is demanded; equal times pass.
        if (why.empty() && has_keys && parsed.value < last_ms) why = "its time goes back";
        if (!why.empty()) {
            error = "line " + std::to_string(line_number) + ": " + why;
            return false;
        }
        if (!has_keys) continue;
        last_ms = parsed.value;
        if (parsed.kind == ScriptLine::Kind::key) keys.push_back({parsed.value, parsed.keys});
        else
            for (const char c : parsed.keys) keys.push_back({parsed.value, std::string(1, c)});
    }
    return true;
}

// A file with no version line is one of the older recordings only if its
// first line that says anything is the clock line they all begin with.
bool starts_with_a_clock_line(std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        ScriptLine parsed;
        std::string why;
        // Blank lines and comments are passed over; a malformed line settles at once that this is
        // no older recording.
        if (!parse_script_line(text.substr(0, end), parsed, why)) return false;
        if (parsed.kind != ScriptLine::Kind::nothing) return parsed.kind == ScriptLine::Kind::clock;
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    return false;
}

}  // namespace

bool parse_recording(std::string_view text, Recording& recording, std::string& error) {
    recording = Recording{};
    const std::string_view first = text.substr(0, text.find('\n'));
    const int version = recording_version(first, error);
    if (version < 0) return false;
    // The version is settled before the header is read, so that a recording of another version is
    // named as such and not reported as a bad line.
    if (version == 0 && !starts_with_a_clock_line(text)) {
        error = "not a recording: it starts with neither '" + std::string(recording_version_line) +
                "' nor a clock line";
        return false;
    }
    if (version != recording_format_version) {
        error = version == 0 ? "a version 0 recording (a key script with a clock line, from "
                               "before recordings carried their record and pictures)"
                             : "a version " + std::to_string(version) + " recording";
        error += "; this program reads version " + std::to_string(recording_format_version);
        return false;
    }
    HeaderReader reader;
    HeaderReader::Step step = HeaderReader::Step::more;
    // Each pass takes one line off text, so when the record line ends the header, text begins at
    // the first key line. Leaving with the step still at more means that the text ran out first.
    while (step == HeaderReader::Step::more && !text.empty()) {
        const std::size_t end = text.find('\n');
        step = reader.take(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    if (step != HeaderReader::Step::done) {
        error = step == HeaderReader::Step::refused ? reader.error() : reader.missing_part();
        return false;
    }
    recording.header = reader.header();
    return take_key_lines(text, reader.lines_taken(), recording.keys, error);
}

// ---- The files beside the game ----

bool read_picture_file(const std::filesystem::path& path, std::string& bytes, bool& missing,
                       std::string& error) {
    // A missing picture counts as success, with missing set and no bytes.
    if (!read_bounded(path, largest_picture_bytes, bytes, missing, error)) return false;
    if (bytes.size() <= largest_picture_bytes) return true;
    error = path.string() + " is longer than any picture (16 MiB)";
    return false;
}

bool picture_digests_in(const std::filesystem::path& folder, std::array<std::string, 4>& digests,
                        std::string& error) {
    for (std::size_t i = 0; i < recorded_pictures.size(); ++i) {
        std::string bytes;
        bool missing = false;
        if (!read_picture_file(folder / recorded_pictures[i], bytes, missing, error)) return false;
        // An empty file still gets a digest and so stays distinct from a missing one.
        digests[i] = missing ? std::string(missing_picture) : sha256_hex(bytes);
    }
    return true;
}

std::string differing_pictures(const std::array<std::string, 4>& recorded,
                               const std::array<std::string, 4>& here) {
    // Stays empty when the pictures agree, which is how a caller can tell.
    std::string names;
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        if (recorded[i] == here[i]) continue;
        if (!names.empty()) names += ", ";
        names += recorded_pictures[i];
    }
    return names;
}

bool read_record_file(const std::filesystem::path& path, std::string& bytes, std::string& error) {
    // This flag is not passed on, so to the caller a missing file reads the same as an empty
    // record.
    bool missing = false;
    if (!read_bounded(path, largest_recorded_record_bytes, bytes, missing, error)) return false;
    if (bytes.size() <= largest_recorded_record_bytes) return true;
    error = path.string() + " is longer than a record (" +
            std::to_string(largest_recorded_record_bytes) + " bytes)";
    return false;
}

}  // namespace updrift::headless
