// Measures the frame interval of a round in the real window: starts the game
// with the menu key "1" and a level already typed, notes when each frame's
// pause is queued, and reports once the round is over.
//
//   cd build/game && xvfb-run -a ../bench/window-frames 5
//
// Linked with --wrap for the back end's speaker and wait_for_input, so the
// game and the back end run unchanged.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/platform.h"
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

}  // namespace

// The back end's own functions, under the names the linker gives them.
extern "C" {
void __real__ZN7updrift7backend7speakerEddd(double, double, double);
void __real__ZN7updrift7backend14wait_for_inputEv();

// A silent pause at the round's pace opens every frame.
void __wrap__ZN7updrift7backend7speakerEddd(double freq_hz, double start_ms, double end_ms) {
    if (freq_hz == 0 && end_ms - start_ms < 40)
        frame_start_ms.push_back(updrift::backend::now_ms());
    __real__ZN7updrift7backend7speakerEddd(freq_hz, start_ms, end_ms);
}

// Waiting for a key after frames have run: the round is over.
void __wrap__ZN7updrift7backend14wait_for_inputEv() {
    if (frame_start_ms.size() > 10) {
        report();
        updrift::backend::finish();
        throw updrift::ProgramExit{0, "exit"};
    }
    __real__ZN7updrift7backend14wait_for_inputEv();
}
}

int main(int argc, char** argv) {
    const std::string level = argc > 1 ? argv[1] : "1";
    frame_pace = (6 - std::stof(level)) / 10;
    try {
        updrift::backend::start();
        for (const std::string key : {"a", "1", level.c_str()}) updrift::keyboard_push(key);
        updrift::program_start();
    } catch (const updrift::ProgramExit& end) {
        return end.status;
    }
}
