// The event trace, streamed to a sink, and the file sink it usually has.
#include "host/trace.h"

#include <cerrno>
#include <cstring>

#include "host/backend.h"
#include "host/game_clock.h"
#include "host/recording.h"
#include "platform/decimal_text.h"
#include "platform/platform.h"

namespace updrift {

namespace trace_detail {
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
}

void note_event(std::string_view kind, std::string_view text) {
    if (!tracing()) return;
    const double back_end_ms = trace_clock == TraceClock::back_end ? backend::now_ms() : 0;
    note_event_at({game_clock_ms(), back_end_ms}, kind, text);
}

void flush_trace_and_recording() {
    if (tracing()) trace_detail::sink->flush();
    flush_recording();
}

FileLineSink::~FileLineSink() {
    std::string ignored;
    close(ignored);
}

bool FileLineSink::open(const std::string& path, std::string& error) {
    std::string ignored;
    close(ignored);
    failed_ = false;
    if (path == "-") {
        file_ = stdout;
        return true;
    }
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

void FileLineSink::write_line(std::string_view line) {
    if (!file_ || failed_) return;
    if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() ||
        std::fputc('\n', file_) == EOF) {
        failed_ = true;
        failure_errno_ = errno;
    }
}

void FileLineSink::flush() {
    if (!file_ || failed_) return;
    if (std::fflush(file_) != 0) {
        failed_ = true;
        failure_errno_ = errno;
    }
}

bool FileLineSink::close(std::string& error) {
    if (file_) {
        flush();
        if (file_ != stdout && std::fclose(file_) != 0 && !failed_) {
            failed_ = true;
            failure_errno_ = errno;
        }
        file_ = nullptr;
    }
    if (failed_) error = std::strerror(failure_errno_);
    return !failed_;
}

}  // namespace updrift
