// Measures the frame interval of a round in the real window: starts the game
// with the menu key "1" and a level already typed, notes when each frame's
// pause is queued, and reports once the round is over.
//
//   cd build/game && xvfb-run -a ../bench/window-frames 5
//
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/sdl/window_options.h"
#include "shell/shell.h"

namespace {

std::vector<double> frame_start_ms;
float frame_pace = 0;

void report() {
    std::vector<double> intervals;
    for (std::size_t i = 2; i < frame_start_ms.size(); ++i)
        intervals.push_back(frame_start_ms[i] - frame_start_ms[i - 1]);
    if (intervals.empty()) {
        std::printf("no frames measured\n");
        return;
    }
    double sum = 0, squares = 0;
    for (const double v : intervals) sum += v;
    const double mean = sum / static_cast<double>(intervals.size());
    for (const double v : intervals) squares += (v - mean) * (v - mean);
    const double spread = std::sqrt(squares / static_cast<double>(intervals.size()));
    std::sort(intervals.begin(), intervals.end());
    std::printf(
        "pace %.1f ticks: %zu frame intervals, mean %.3f ms, sd %.3f ms, min %.3f ms, median %.3f "
        "ms, max %.3f ms\n",
        static_cast<double>(frame_pace), intervals.size(), mean, spread, intervals.front(),
        intervals[intervals.size() / 2], intervals.back());
}

// The window's back end with a probe in the seam: it notes each frame's
// pause and ends the run when the round is over; the game and the window run
// unchanged.
class FrameProbe final : public updrift::backend::Backend {
public:
    explicit FrameProbe(updrift::backend::Backend& window) : window_(window) {}

    void start() override { window_.start(); }
    double now_ms() override { return window_.now_ms(); }
    void pump_events() override { window_.pump_events(); }
    void wait_until_ms(double t_ms) override { window_.wait_until_ms(t_ms); }

    // Waiting for a key after frames have run: the round is over.
    void wait_for_input() override {
        if (frame_start_ms.size() > 10) {
            report();
            window_.finish();
            throw updrift::ProgramExit{0, "exit"};
        }
        window_.wait_for_input();
    }

    // A silent pause at the round's pace opens every frame.
    void speaker(double freq_hz, double start_ms, double end_ms) override {
        if (freq_hz == 0 && end_ms - start_ms < 40) frame_start_ms.push_back(window_.now_ms());
        window_.speaker(freq_hz, start_ms, end_ms);
    }

    double time_of_day_seconds() override { return window_.time_of_day_seconds(); }
    void trace(std::string_view line) override { window_.trace(line); }
    void finish() override { window_.finish(); }

private:
    updrift::backend::Backend& window_;
};

}  // namespace

int main(int argc, char** argv) {
    const std::string level = argc > 1 ? argv[1] : "1";
    frame_pace = (6 - std::stof(level)) / 10;
    FrameProbe probe(updrift::window_backend());
    updrift::backend::use(probe);
    try {
        updrift::backend::start();
        for (const std::string key : {"a", "1", level.c_str()}) updrift::keyboard_push(key);
        updrift::program_start();
    } catch (const updrift::ProgramExit& end) {
        return end.status;
    }
}
