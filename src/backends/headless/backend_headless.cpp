// The headless back end: time passes only while the game waits, keys come
// from a script, nothing is shown or heard, and every event is traced. Its
// clock is the game's clock itself.
#include <algorithm>
#include <cmath>

#include "backends/headless/headless.h"
#include "host/backend.h"
#include "host/game_clock.h"
#include "host/host.h"
#include "host/key_transit.h"
#include "host/recording.h"
#include "platform/platform.h"

namespace updrift {

namespace {

// The scripted keys in time order, one looked at ahead.
class KeyFeed {
public:
    void start(const headless::Options& options) {
        list_ = options.keys;
        const auto earlier = [](const headless::ScriptedKey& a, const headless::ScriptedKey& b) {
            return a.at_ms < b.at_ms;
        };
        // A list typed in time order, as most are, stays as it is.
        if (!std::is_sorted(list_.begin(), list_.end(), earlier))
            std::stable_sort(list_.begin(), list_.end(), earlier);
        next_in_list_ = 0;
        script_ = options.key_script;
        fetch();
    }
    bool has_next() const { return has_next_; }
    double next_at_ms() const { return next_.at_ms; }
    // A key that enters the queue is recorded, as a real-time back end's is
    // (key_transit.cpp); one dropped from a full queue never reaches the game.
    void hand_over_next() {
        if (keyboard_push(next_.key)) record_key(next_.key);
        fetch();
    }

private:
    void fetch() {
        if (script_) {
            has_next_ = script_->next(next_);
        } else {
            has_next_ = next_in_list_ < list_.size();
            if (has_next_) next_ = std::move(list_[next_in_list_++]);
        }
    }
    std::vector<headless::ScriptedKey> list_;
    std::size_t next_in_list_ = 0;
    headless::KeyScriptReader* script_ = nullptr;
    headless::ScriptedKey next_{0, {}};
    bool has_next_ = false;
};

struct HeadlessRun {
    double clock_seconds = 0;
    KeyFeed keys;
    double until_ms = -1;
    MemoryLineSink kept_trace;
    std::function<bool()> typist;
};

HeadlessRun run;

bool has_limit() { return run.until_ms >= 0; }

// Whether the typist has more keys to type.
bool type_as_a_player() { return run.typist && run.typist(); }

void deliver_keys_due() {
    while (run.keys.has_next() && run.keys.next_at_ms() <= game_clock_ms())
        run.keys.hand_over_next();
}

// Moves the game's clock on to t_ms, handing over the keys typed meanwhile.
void advance_to(double t_ms) {
    const bool past_limit = has_limit() && t_ms > run.until_ms;
    const double target = past_limit ? run.until_ms : t_ms;
    while (run.keys.has_next() && run.keys.next_at_ms() <= target) {
        set_game_clock_ms(std::max(game_clock_ms(), run.keys.next_at_ms()));
        deliver_keys_due();
    }
    set_game_clock_ms(std::max(game_clock_ms(), target));
    if (past_limit) throw ProgramExit{0, "until"};
}

class HeadlessBackend final : public backend::Backend {
public:
    void start() override {}

    double now_ms() override { return game_clock_ms(); }

    void pump_events() override {
        type_as_a_player();
        deliver_keys_due();
    }

    void wait_until_ms(double t_ms) override {
        type_as_a_player();
        if (t_ms > game_clock_ms()) advance_to(t_ms);
    }

    void wait_for_input() override {
        if (type_as_a_player() || keys_in_transit() > 0) return;
        if (!run.keys.has_next()) throw ProgramExit{0, "idle"};
        advance_to(run.keys.next_at_ms());
    }

    void speaker(double, double, double) override {}

    double time_of_day_seconds() override {
        return std::fmod(run.clock_seconds + game_clock_ms() / 1000, seconds_per_day);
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
    run.clock_seconds = options.clock_seconds;
    set_time_of_day_at_start(options.clock_seconds);
    run.keys.start(options);
    run.until_ms = options.until_ms;
    run.kept_trace.lines.clear();
    run.typist = options.typist;
    LineSink* const trace = options.trace        ? options.trace
                            : options.keep_trace ? &run.kept_trace
                                                 : nullptr;
    start_trace(trace, TraceClock::game);
}

const std::vector<std::string>& trace_lines() { return run.kept_trace.lines; }

}  // namespace headless

}  // namespace updrift
