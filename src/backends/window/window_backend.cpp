// The window back end, the game's side of it: the game's thread hands its
// screen to the window thread whenever it waits, takes the keys the window
// collected, sleeps precisely through its pauses, and starts its tones on the
// speaker's timeline. A replay runs on a clock of its own (ReplayPace), which
// the watcher pauses and speeds up; its keys enter the game at their times on
// the game's clock, as the headless runner hands them over.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "backends/window/audio_device.h"
#include "backends/window/cores/pause_steps.h"
#include "backends/window/cores/spun_tail.h"
#include "backends/window/steady_clock.h"
#include "backends/window/window_options.h"
#include "backends/window/window_thread.h"
#include "host/backend.h"
#include "host/game_clock.h"
#include "host/host.h"
#include "host/key_transit.h"
#include "host/notice.h"
#include "host/recording.h"
#include "host/replay_pace.h"
#include "platform/platform.h"

namespace updrift {

namespace {

constexpr auto key_wait_limit = std::chrono::milliseconds(100);

// The keys that steer a replay, as the window gives them.
constexpr char stop_key[] = "\x1b";
constexpr char pause_key[] = " ";

// What the title says while a replay plays, so the watcher sees its pace.
std::string replay_title(const ReplayPace& pace) {
    if (pace.paused()) return "Updrift - replay paused (Space goes on)";
    if (pace.speed() == 1) return "Updrift - replay";
    return "Updrift - replay at " + std::to_string(pace.speed()) + "x";
}

// The recording's keys, handed to the keyboard queue once the game's clock
// has reached them.
struct ReplayKeys {
    std::vector<ReplayKey> keys;
    std::size_t next = 0;

    bool over() const { return next >= keys.size(); }
    double next_at_ms() const { return keys[next].at_ms; }
    void hand_over_due() {
        for (; !over() && keys[next].at_ms <= game_clock_ms(); ++next)
            if (keyboard_push(keys[next].key)) record_key(keys[next].key);
    }
};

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
        if (replaying()) {
            replay_keys_.keys = options.replay_keys;
            replay_keys_.next = 0;
            show_title(replay_title(pace_));
        }
        // The shortest frame pause is 5.1 ms and must hold, on a busy machine
        // too. The window's thread, started by now, asks for itself.
        window::ask_to_wake_on_time();
    }

    double now_ms() override {
        return replaying() ? pace_.replay_ms(window::steady_ms()) : window::steady_ms();
    }

    void pump_events() override {
        if (!open_) return;
        const window::WindowNews news = window::take_news();
        for (const std::string& key : news.keys) {
            if (replaying()) steer_replay(key);
            else key_arrived(key);
        }
        if (!news.lost.empty()) end_on_loss(news.lost);
        if (news.closed) end_on_close();
        if (replaying()) replay_keys_.hand_over_due();
        show_title(std::move(title_waiting_));
    }

    // Sleeps to the pause's end in the steps next_pause_step gives, and spins
    // its last stretch while the machine is quiet enough for that to pay. A
    // replay's pause ends at the real moment its clock reaches t_ms, which
    // moves whenever the watcher changes its pace, and never comes while it
    // is paused.
    void wait_until_ms(double t_ms) override {
        bool handed_over = !open_ || window::hand_over_screen(display, real_ms_for(t_ms));
        for (;;) {
            pump_events();
            const double end_ms = real_ms_for(t_ms);
            if (!handed_over) handed_over = window::hand_over_screen(display, end_ms);
            const PauseStep step =
                next_pause_step(window::steady_ms(), end_ms, spun_tail_.tail_ms(), handed_over);
            if (step.kind == PauseStep::Kind::over) return;
            if (step.kind == PauseStep::Kind::spin) window::spin_until_steady_ms(step.until_ms);
            else window::sleep_until_steady_ms(step.until_ms);
            spun_tail_.woke(window::steady_ms() - step.until_ms);
        }
    }

    void wait_for_input() override {
        if (replaying()) return wait_for_replayed_key();
        if (open_) {
            const bool handed_over =
                window::hand_over_screen(display, std::numeric_limits<double>::infinity());
            window::wait_for_news(handed_over ? key_wait_limit : handover_retry);
        }
        pump_events();
    }

    void speaker(double freq_hz, double start_ms, double end_ms) override {
        if (replaying() && !pace_.sound_plays()) return;
        window::start_tone(Tone{freq_hz, real_ms_for(start_ms), real_ms_for(end_ms)});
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
        if (replaying() && !stopped_by_watcher_) wait_after_replay();
        open_ = false;
        window::close_window();
        window::clear_tones();
    }

private:
    bool replaying() const { return options.replaying; }

    // A replay that ended by itself: the title says so, and so does a line
    // across the bottom of the last screen, for a window that fills the
    // screen and shows no title. It stays until a key or a close.
    void wait_after_replay() {
        window::clear_tones();
        const window::WindowNews before = window::take_news();  // keys pressed while it played
        if (before.closed || !before.lost.empty()) return;
        show_title("Updrift - the replay has ended; press a key");
        const auto last_screen = std::make_unique<Display>(display);
        paint_notice(*last_screen, "The replay has ended; press a key");
        for (;;) {
            const bool handed_over =
                window::hand_over_screen(*last_screen, std::numeric_limits<double>::infinity());
            const bool titled = title_waiting_.empty();
            window::wait_for_news(handed_over && titled ? key_wait_limit : handover_retry);
            const window::WindowNews news = window::take_news();
            if (!news.keys.empty() || news.closed || !news.lost.empty()) return;
            show_title(std::move(title_waiting_));
        }
    }

    // The game's thread only tries the link's lock: a title the window
    // thread could not be offered yet waits for the next look.
    void show_title(std::string title) {
        title_waiting_.clear();
        if (!title.empty() && !window::offer_title(title)) title_waiting_ = std::move(title);
    }

    double real_ms_for(double t_ms) const { return replaying() ? pace_.real_ms_for(t_ms) : t_ms; }

    // Keys the watcher presses steer the replay and never reach the game.
    void steer_replay(const std::string& key) {
        if (key == stop_key) end_on_close();
        if (key == pause_key) pace_.toggle_pause(window::steady_ms());
        else if (key == "f" || key == "F") pace_.next_speed(window::steady_ms());
        else return;
        if (!pace_.sound_plays()) window::clear_tones();
        show_title(replay_title(pace_));
    }

    // The headless runner jumps its clock to the next key; the window lets
    // the same stretch of the replay's clock pass first. A recording whose
    // keys are all in is over, as the headless runner's run is.
    void wait_for_replayed_key() {
        if (replay_keys_.over()) throw ProgramExit{0, "idle"};
        const double key_at_ms = replay_keys_.next_at_ms();
        wait_until_ms(now_ms() + (key_at_ms - game_clock_ms()));
        set_game_clock_ms(std::max(game_clock_ms(), key_at_ms));
        replay_keys_.hand_over_due();
    }

    [[noreturn]] void end_on_close() {
        stopped_by_watcher_ = true;
        finish();
        throw ProgramExit{0, "exit"};
    }

    [[noreturn]] void end_on_loss(const std::string& what) {
        std::fprintf(stderr, "updrift: %s\n", what.c_str());
        stopped_by_watcher_ = true;
        finish();
        throw ProgramExit{1, "exit"};
    }

    bool open_ = false;
    SpunTail spun_tail_;
    ReplayPace pace_;
    ReplayKeys replay_keys_;
    bool stopped_by_watcher_ = false;  // or the window went away
    std::string title_waiting_;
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
