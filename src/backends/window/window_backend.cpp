// The window back end, the game's side of it: the game's thread hands its
// screen to the window thread whenever it waits, takes the keys the window
// collected, sleeps precisely through its pauses, and starts its tones on the
// speaker's timeline.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <limits>

#include "backends/window/audio_device.h"
#include "backends/window/cores/pause_steps.h"
#include "backends/window/cores/spun_tail.h"
#include "backends/window/steady_clock.h"
#include "backends/window/window_options.h"
#include "backends/window/window_thread.h"
#include "host/backend.h"
#include "host/key_transit.h"
#include "platform/platform.h"

namespace updrift {

namespace {

constexpr auto key_wait_limit = std::chrono::milliseconds(100);

class WindowBackend final : public backend::Backend {
public:
    WindowOptions options;

    void start() override {
        window::clear_tones();
        const std::string failure = window::open_window(options);
        if (!failure.empty()) {
            std::fprintf(stderr, "updrift: %s\n", failure.c_str());
            throw ProgramExit{1, "exit"};
        }
        open_ = true;
        // The shortest frame pause is 5.1 ms and must hold, on a busy machine
        // too. The window's thread, started by now, asks for itself.
        window::ask_to_wake_on_time();
    }

    double now_ms() override { return window::steady_ms(); }

    void pump_events() override {
        if (!open_) return;
        const window::WindowNews news = window::take_news();
        for (const std::string& key : news.keys) key_arrived(key);
        if (!news.lost.empty()) end_on_loss(news.lost);
        if (news.closed) end_on_close();
    }

    // Sleeps to the pause's end in the steps next_pause_step gives, and spins
    // its last stretch while the machine is quiet enough for that to pay.
    void wait_until_ms(double t_ms) override {
        bool handed_over = !open_ || window::hand_over_screen(display, t_ms);
        for (;;) {
            pump_events();
            if (!handed_over) handed_over = window::hand_over_screen(display, t_ms);
            const PauseStep step =
                next_pause_step(window::steady_ms(), t_ms, spun_tail_.tail_ms(), handed_over);
            if (step.kind == PauseStep::Kind::over) return;
            if (step.kind == PauseStep::Kind::spin) window::spin_until_steady_ms(step.until_ms);
            else window::sleep_until_steady_ms(step.until_ms);
            spun_tail_.woke(window::steady_ms() - step.until_ms);
        }
    }

    void wait_for_input() override {
        if (open_) {
            const bool handed_over =
                window::hand_over_screen(display, std::numeric_limits<double>::infinity());
            window::wait_for_news(handed_over ? key_wait_limit : handover_retry);
        }
        pump_events();
    }

    void speaker(double freq_hz, double start_ms, double end_ms) override {
        window::start_tone(Tone{freq_hz, start_ms, end_ms});
    }

    double time_of_day_seconds() override {
        const auto now = std::chrono::system_clock::now();
        const std::time_t whole_seconds = std::chrono::system_clock::to_time_t(now);
        std::tm local{};
        localtime_r(&whole_seconds, &local);
        const double fraction = std::chrono::duration<double>(
                                    now - std::chrono::system_clock::from_time_t(whole_seconds))
                                    .count();
        return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + fraction;
    }

    void finish() override {
        if (!open_) return;
        open_ = false;
        window::close_window();
        window::clear_tones();
    }

private:
    [[noreturn]] void end_on_close() {
        finish();
        throw ProgramExit{0, "exit"};
    }

    [[noreturn]] void end_on_loss(const std::string& what) {
        std::fprintf(stderr, "updrift: %s\n", what.c_str());
        finish();
        throw ProgramExit{1, "exit"};
    }

    bool open_ = false;
    SpunTail spun_tail_;
};

WindowBackend window_backend_instance;

}  // namespace

bool is_known_renderer(const std::string& renderer) {
    return renderer.empty() || renderer == "software" || renderer == "accelerated";
}

backend::Backend& window_backend(const WindowOptions& options) {
    window_backend_instance.options = options;
    return window_backend_instance;
}

}  // namespace updrift
