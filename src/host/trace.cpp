// The event trace, streamed to a sink, and the file sink it usually has.
#include "host/trace.h"

#include <cerrno>
#include <cstring>

#include "host/backend.h"
#include "host/game_clock.h"
#include "host/output_file.h"
#include "host/recording.h"
#include "platform/decimal_text.h"
#include "platform/platform.h"

namespace updrift {

namespace trace_detail {
// Null means no trace. The pointer does not own its sink, so the sink has to outlive the trace or
// be replaced through start_trace first.
LineSink* sink = nullptr;
}

namespace {

TraceClock trace_clock = TraceClock::game;
std::string trace_line;  // reused, so that a long run does not allocate per event

}  // namespace

void start_trace(LineSink* sink, TraceClock clock) {
    trace_detail::sink = sink;
    trace_clock = clock;
}

void note_event_at(EventTime time, std::string_view kind, std::string_view text) {
    if (!tracing()) return;
    const double ms = trace_clock == TraceClock::game ? time.game_ms : time.back_end_ms;
    trace_line.clear();
    append_fixed_3(trace_line, ms);
    trace_line += '\t';
    trace_line += kind;
    trace_line += '\t';
    trace_line += text;
    trace_detail::sink->write_line(trace_line);
    // A write can be what reveals that the reader left. Dropping the sink here turns tracing()
    // false, so callers stop building event text.
    if (trace_detail::sink->reader_gone()) trace_detail::sink = nullptr;
}

void note_event(std::string_view kind, std::string_view text) {
    if (!tracing()) return;
    // The 0 is never printed: note_event_at picks game_ms whenever the trace is not on the back
    // end's clock.
    const double back_end_ms = trace_clock == TraceClock::back_end ? backend::now_ms() : 0;
    note_event_at({game_clock_ms(), back_end_ms}, kind, text);
}

// Only the first two tabs split the line: "12.000\tkey\ta\tb" gives kind "key" and text "a\tb".
// Both are views into line and last no longer than its characters.
TraceEvent trace_event_of(std::string_view line) {
    const std::size_t kind_start = line.find('\t');
    if (kind_start == std::string_view::npos) return {};
    const std::size_t text_start = line.find('\t', kind_start + 1);
    const std::string_view kind = line.substr(kind_start + 1, text_start - kind_start - 1);
    return {kind, text_start == std::string_view::npos ? std::string_view{}
                                                       : line.substr(text_start + 1)};
}

void flush_trace_and_recording() {
    if (tracing()) {
        trace_detail::sink->flush();
        if (trace_detail::sink->reader_gone()) trace_detail::sink = nullptr;
    }
    flush_recording();
}

FileLineSink::~FileLineSink() {
    std::string ignored;
    close(ignored);
}

bool FileLineSink::open(const std::string& path, std::string& error) {
    std::string ignored;
    // Closing comes before the flags are reset, because closing the earlier file may itself set
    // them.
    close(ignored);
    failed_ = false;
    reader_gone_ = false;
    file_ = open_output_file(path, what_, error);
    return file_ != nullptr;
}

void FileLineSink::note_failure() {
    failed_ = true;
    // Saved before anything else is called, since later library calls may overwrite errno.
    failure_errno_ = errno;
    if (!reader_went_away(failure_errno_)) return;
    reader_gone_ = true;
    report_reader_gone(what_, "the game goes on without it");
}

void FileLineSink::write_line(std::string_view line) {
    if (!file_ || failed_) return;
    // Output is buffered, so a failed write may first show in flush or close.
    if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() ||
        std::fputc('\n', file_) == EOF)
        note_failure();
}

void FileLineSink::flush() {
    if (!file_ || failed_) return;
    if (std::fflush(file_) != 0) note_failure();
}

bool FileLineSink::close(std::string& error) {
    if (file_) {
        flush();
        // fclose stands before the failed_ test so that the file is closed even after a failure,
        // while the first errno is kept. Standard output is only flushed.
        if (file_ != stdout && std::fclose(file_) != 0 && !failed_) note_failure();
        file_ = nullptr;
    }
    if (failed_ && !reader_gone_) error = std::strerror(failure_errno_);
    return !failed_ || reader_gone_;
}

}  // namespace updrift
