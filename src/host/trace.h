// The event trace and the recording are streams of text lines handed to a
// sink as they happen, so a run of any length keeps nothing of them in memory.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace updrift {

// Where lines go, one at a time, without their line end.
class LineSink {
public:
    virtual ~LineSink() = default;
    virtual void write_line(std::string_view line) = 0;
    // The game waits for a key: a good moment to let readers see the lines so far.
    virtual void flush() {}
    // Nobody reads the lines any more: the sink takes no more of them.
    virtual bool reader_gone() const { return false; }
};

// Lines into a file that the sink opens, or into standard output for "-".
// A pipe or FIFO whose reader goes away ends the lines, not the program:
// one line on stderr says so, and the rest are dropped.
class FileLineSink : public LineSink {
public:
    // what names the lines on stderr: "trace", "recording".
    explicit FileLineSink(std::string what) : what_(std::move(what)) {}
    ~FileLineSink() override;
    FileLineSink(const FileLineSink&) = delete;
    FileLineSink& operator=(const FileLineSink&) = delete;
    // False with error set when the file cannot be made.
    bool open(const std::string& path, std::string& error);
    void write_line(std::string_view line) override;
    void flush() override;
    bool reader_gone() const override { return reader_gone_; }
    // Writes out what is buffered; false with error set when any write
    // failed, for any reason but a reader that went away.
    bool close(std::string& error);

private:
    void note_failure();
    std::string what_;
    std::FILE* file_ = nullptr;
    bool failed_ = false;
    bool reader_gone_ = false;
    int failure_errno_ = 0;
};

// Lines kept in memory, for tests and tools that read them back.
class MemoryLineSink : public LineSink {
public:
    void write_line(std::string_view line) override { lines.emplace_back(line); }
    std::vector<std::string> lines;
};

// Which clock stamps the trace's lines: the game's clock, which moves only
// while the game waits (the headless runner's, and the page's), or the back
// end's own (real milliseconds since start in the window).
enum class TraceClock { game, back_end };

// Every later event goes to sink as "TIME\tKIND\tTEXT", TIME in milliseconds
// with three decimals; nullptr stops the trace.
void start_trace(LineSink* sink, TraceClock clock);

namespace trace_detail {
extern LineSink* sink;
}
// Callers that have to build an event's text first ask this, so that a run
// without a trace pays nothing for it.
inline bool tracing() { return trace_detail::sink != nullptr; }

// A moment on both clocks, for an event that happens at another time than now.
struct EventTime {
    double game_ms;
    double back_end_ms;
};
void note_event_at(EventTime time, std::string_view kind, std::string_view text);

// A trace line's kind and text, for sinks that follow the events; an empty
// kind for a line that is no "TIME\tKIND\tTEXT".
struct TraceEvent {
    std::string_view kind, text;
};
TraceEvent trace_event_of(std::string_view line);

// Lets readers of the trace and the recording see what has been written.
void flush_trace_and_recording();

}  // namespace updrift
