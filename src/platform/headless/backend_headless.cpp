// The headless back end: time passes only while the game waits, keys come
// from a script, nothing is shown or heard, and every event is traced.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/backend.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"

namespace updrift {

namespace {

constexpr double seconds_per_day = 86400;

struct HeadlessRun {
    double now_ms = 0;
    double clock_seconds = 0;
    std::vector<headless::ScriptedKey> keys;
    std::size_t next_key = 0;
    double until_ms = -1;
    std::vector<std::string> trace;
};

HeadlessRun run;

bool has_limit() { return run.until_ms >= 0; }

void deliver_keys_due() {
    while (run.next_key < run.keys.size() && run.keys[run.next_key].at_ms <= run.now_ms)
        keyboard_push(run.keys[run.next_key++].key);
}

// Moves the virtual clock on to t_ms, handing over the keys typed meanwhile.
void advance_to(double t_ms) {
    const bool past_limit = has_limit() && t_ms > run.until_ms;
    const double target = past_limit ? run.until_ms : t_ms;
    while (run.next_key < run.keys.size() && run.keys[run.next_key].at_ms <= target) {
        run.now_ms = std::max(run.now_ms, run.keys[run.next_key].at_ms);
        deliver_keys_due();
    }
    run.now_ms = std::max(run.now_ms, target);
    if (past_limit) throw ProgramExit{0, "until"};
}

class HeadlessBackend final : public backend::Backend {
public:
    void start() override {}

    double now_ms() override { return run.now_ms; }

    void pump_events() override { deliver_keys_due(); }

    void wait_until_ms(double t_ms) override {
        if (t_ms > run.now_ms) advance_to(t_ms);
    }

    void wait_for_input() override {
        if (run.next_key >= run.keys.size()) throw ProgramExit{0, "idle"};
        advance_to(run.keys[run.next_key].at_ms);
    }

    void speaker(double, double, double) override {}

    double time_of_day_seconds() override {
        return std::fmod(run.clock_seconds + run.now_ms / 1000, seconds_per_day);
    }

    void trace(std::string_view line) override {
        char time[32];
        std::snprintf(time, sizeof time, "%.3f\t", run.now_ms);
        run.trace.push_back(time + std::string(line));
    }

    void finish() override {}
};

HeadlessBackend headless_backend;

}  // namespace

namespace headless {

void start(const Options& options) {
    backend::use(headless_backend);
    reset_platform();
    set_frame_work_ms(options.frame_ms);
    run = HeadlessRun{};
    run.clock_seconds = options.clock_seconds;
    run.keys = options.keys;
    std::stable_sort(run.keys.begin(), run.keys.end(),
                     [](const ScriptedKey& a, const ScriptedKey& b) { return a.at_ms < b.at_ms; });
    run.until_ms = options.until_ms;
}

const std::vector<std::string>& trace_lines() { return run.trace; }

}  // namespace headless

}  // namespace updrift
