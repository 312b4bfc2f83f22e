// Measures the window from real play: starts the game with the menu key "1"
// and the level, plays rounds (answering "y") until it has seen enough frame
// intervals, then prints
// - the frame-interval error against the level's pause: mean, sd, p99, and
//   the share of intervals off by more than half a millisecond;
// - when the title was handed to the window, the peak resident memory, and
//   the processor time of the rounds as a share of one core;
// - every click of the typewriter as the sound device got it: its length and
//   the delay from the tone's start to its first sample.
// Beside the rounds, at the same time, a bare loop on a thread of its own only
// sleeps to deadlines a level's pause apart: the floor the operating system
// gives under the same load. Run it under a display, from a folder with the
// game's pictures; bench/window_pacing.sh runs it in every way. It plays in a
// folder of its own, with those pictures and a record no round beats, so no
// name is ever asked for and the folder's own record is left alone; should
// the game still wait for a key the bench does not know, it ends with an
// error rather than type its keys into whatever asks.
//
//   window-frames [--frames N] LEVEL
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "backends/window/audio_device.h"
#include "backends/window/steady_clock.h"
#include "backends/window/window_options.h"
#include "host/backend.h"
#include "host/host.h"
#include "platform/platform.h"
#include "shell/shell.h"

namespace {

constexpr double timer_step_ms = 1000.0 * 2048 / 1193180;
constexpr double longest_frame_pause_ms = 40;  // the typewriter's pauses are longer
constexpr int skipped_intervals_per_round = 2;
// An interval off by more than this had a wake that waited for another
// thread. Their share shows how often, which the p99 shows only past 1 %.
constexpr double late_error_ms = 0.5;

double pause_ms(int level) {
    const double units = std::nearbyint((6 - level) / 10.0 * 22);
    return (units + std::floor(units / 2)) * timer_step_ms;
}

void print_pacing(const char* what, int level, const std::vector<double>& intervals) {
    const double pause = pause_ms(level);
    if (intervals.empty()) {
        std::printf("level %d %s: no frames measured\n", level, what);
        return;
    }
    double sum = 0;
    for (const double v : intervals) sum += v - pause;
    const double mean = sum / static_cast<double>(intervals.size());
    double squares = 0;
    std::vector<double> size_of_error;
    for (const double v : intervals) {
        squares += (v - pause - mean) * (v - pause - mean);
        size_of_error.push_back(std::fabs(v - pause));
    }
    std::sort(size_of_error.begin(), size_of_error.end());
    const auto late = std::count_if(size_of_error.begin(), size_of_error.end(),
                                    [](double error) { return error > late_error_ms; });
    const auto p99_index =
        static_cast<std::size_t>(0.99 * static_cast<double>(size_of_error.size() - 1));
    std::printf(
        "level %d %s: %zu intervals, pause %.3f ms, mean interval %.4f ms, error mean %+.4f sd "
        "%.3f p99 %.3f max %.3f ms; %.2f %% off by more than %.1f ms\n",
        level, what, intervals.size(), pause, pause + mean, mean,
        std::sqrt(squares / static_cast<double>(intervals.size())), size_of_error[p99_index],
        size_of_error.back(),
        100.0 * static_cast<double>(late) / static_cast<double>(size_of_error.size()),
        late_error_ms);
}

double processor_ms() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

double peak_resident_mb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024;
    return 0;
}

// ---- What the sound device got ----

// The stretches of sound, found as the buffers come: when the first sample of
// each was asked for, and how many samples it lasted.
struct HeardSound {
    double first_sample_ms;
    double length_ms;
};

struct Listener {
    std::mutex lock;
    std::vector<HeardSound> sounds;
    bool in_sound = false;
    long long samples_since_sound = 0;
    long long sound_samples = 0;
    double sound_start_ms = 0;
};
Listener listener;
constexpr long long silence_between_sounds = 16;

void listen(double asked_ms, int sample_rate_hz, std::span<const float> samples) {
    const std::lock_guard<std::mutex> hold(listener.lock);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] != 0) {
            if (!listener.in_sound) {
                listener.in_sound = true;
                listener.sound_start_ms =
                    asked_ms + 1000.0 * static_cast<double>(i) / sample_rate_hz;
                listener.sound_samples = 0;
            }
            listener.sound_samples += listener.samples_since_sound + 1;
            listener.samples_since_sound = 0;
        } else if (listener.in_sound && ++listener.samples_since_sound > silence_between_sounds) {
            listener.in_sound = false;
            listener.samples_since_sound = 0;
            listener.sounds.push_back(
                {listener.sound_start_ms,
                 1000.0 * static_cast<double>(listener.sound_samples + 1) / sample_rate_hz});
        }
    }
}

// ---- The floor ----

struct Stretch {
    double start_ms;
    double end_ms;
};

// A loop that only sleeps to the deadlines of the game's frames, waking one
// timer step early as the game does, on the same clock, until stopped.
class BareLoop {
public:
    void start(int level) {
        thread_ = std::thread([this, level] { run(pause_ms(level)); });
    }

    ~BareLoop() { stop(); }

    // Only the intervals that lie within the rounds, as the game's do: in
    // between, the game's process loads pictures and draws, which is load of
    // the game's own and not the system's floor.
    std::vector<double> stop_and_take_intervals(const std::vector<Stretch>& rounds) {
        stop();
        std::vector<double> intervals;
        auto round = rounds.begin();
        for (std::size_t i = 1; i < wakes_.size(); ++i) {
            while (round != rounds.end() && round->end_ms < wakes_[i]) ++round;
            if (round == rounds.end()) break;
            if (wakes_[i - 1] >= round->start_ms) intervals.push_back(wakes_[i] - wakes_[i - 1]);
        }
        return intervals;
    }

private:
    void stop() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
    }

    // Asks for what the game's thread asks for, so that the two differ
    // only in what the game does.
    void run(double pause) {
        updrift::window::ask_to_wake_on_time();
        const double start = updrift::window::steady_ms();
        for (std::size_t k = 1; !stopping_; ++k) {
            updrift::window::sleep_until_steady_ms(start + static_cast<double>(k) * pause -
                                                   timer_step_ms);
            wakes_.push_back(updrift::window::steady_ms());
        }
    }

    std::thread thread_;
    std::atomic<bool> stopping_ = false;
    std::vector<double> wakes_;
};

// ---- The probe in the seam ----

class FrameProbe final : public updrift::backend::Backend {
public:
    FrameProbe(updrift::backend::Backend& window, int level, std::size_t wanted_intervals)
        : window_(window),
          level_(level),
          wanted_intervals_(wanted_intervals),
          keys_{"a", "1", std::to_string(level)} {}

    void start() override { window_.start(); }
    double now_ms() override { return window_.now_ms(); }
    void pump_events() override { window_.pump_events(); }
    void wait_until_ms(double t_ms) override { window_.wait_until_ms(t_ms); }

    // The game waits for a key: at the title, the menu, the level question
    // and the play-again question. Each gets the next key of the session.
    void wait_for_input() override {
        if (title_ms_ < 0) title_ms_ = window_.now_ms();
        if (!round_frames_.empty()) end_of_round();
        if (next_key_ < keys_.size()) {
            updrift::keyboard_push(keys_[next_key_++]);
            return;
        }
        std::fprintf(stderr,
                     "window-frames: the game waits for a key after the bench's last one (\"%s\"), "
                     "where the bench expected a round; stopping\n",
                     keys_.back().c_str());
        window_.finish();
        throw updrift::ProgramExit{1, "unexpected wait"};
    }

    void speaker(double freq_hz, double start_ms, double end_ms) override {
        if (freq_hz == 0 && end_ms - start_ms < longest_frame_pause_ms) {
            if (intervals_.empty() && round_frames_.empty()) {
                first_frame_cpu_ms_ = processor_ms();
                bare_.start(level_);
            }
            if (round_frames_.empty()) round_start_ms_.push_back(window_.now_ms());
            round_frames_.push_back(window_.now_ms());
        } else if (freq_hz > 0) {
            tone_starts_ms_.push_back(start_ms);
            tone_lengths_ms_.push_back(end_ms - start_ms);
        }
        window_.speaker(freq_hz, start_ms, end_ms);
    }

    double time_of_day_seconds() override { return window_.time_of_day_seconds(); }
    void finish() override { window_.finish(); }

private:
    void end_of_round() {
        for (std::size_t i = skipped_intervals_per_round; i < round_frames_.size(); ++i)
            intervals_.push_back(round_frames_[i] - round_frames_[i - 1]);
        last_frame_cpu_ms_ = processor_ms();
        if (round_frames_.size() > skipped_intervals_per_round)
            rounds_.push_back(
                {round_frames_[skipped_intervals_per_round - 1], round_frames_.back()});
        rounds_ms_ += round_frames_.back() - round_start_ms_.back();
        round_frames_.clear();
        if (intervals_.size() >= wanted_intervals_) {
            report();
            window_.finish();
            throw updrift::ProgramExit{0, "exit"};
        }
        keys_.push_back("y");
        keys_.push_back(std::to_string(level_));
    }

    void report() {
        print_pacing("game", level_, intervals_);
        print_pacing("bare", level_, bare_.stop_and_take_intervals(rounds_));
        std::printf(
            "level %d game: title handed to the window %.1f ms after start; peak RSS %.1f MB; "
            "rounds use %.1f %% of a core (%.0f ms of processor in %.0f ms)\n",
            level_, title_ms_, peak_resident_mb(),
            100 * (last_frame_cpu_ms_ - first_frame_cpu_ms_) / rounds_ms_,
            last_frame_cpu_ms_ - first_frame_cpu_ms_, rounds_ms_);
        report_sounds();
    }

    // Each tone against the sound that the device got for it, in order.
    void report_sounds() {
        updrift::window::observe_audio_buffers(nullptr);
        const std::lock_guard<std::mutex> hold(listener.lock);
        if (listener.sounds.empty()) {
            std::printf("level %d sound: nothing reached a sound device\n", level_);
            return;
        }
        std::vector<double> length_errors, delays;
        std::size_t next_sound = 0;
        for (std::size_t i = 0; i < tone_starts_ms_.size(); ++i) {
            while (next_sound < listener.sounds.size() &&
                   listener.sounds[next_sound].first_sample_ms < tone_starts_ms_[i] - 1) {
                ++next_sound;
            }
            if (next_sound == listener.sounds.size()) break;
            const HeardSound& heard = listener.sounds[next_sound];
            if (heard.first_sample_ms > tone_starts_ms_[i] + tone_lengths_ms_[i]) continue;
            ++next_sound;
            // The fade out adds one ramp to what is heard.
            length_errors.push_back(std::fabs(heard.length_ms - 1 - tone_lengths_ms_[i]));
            delays.push_back(heard.first_sample_ms - tone_starts_ms_[i]);
        }
        if (delays.empty()) {
            std::printf("level %d sound: no tone was heard\n", level_);
            return;
        }
        std::sort(length_errors.begin(), length_errors.end());
        std::sort(delays.begin(), delays.end());
        std::printf(
            "level %d sound: %zu of %zu tones heard in their time; length error max %.3f ms; delay "
            "to the first sample min %.1f median %.1f max %.1f ms\n",
            level_, delays.size(), tone_starts_ms_.size(), length_errors.back(), delays.front(),
            delays[delays.size() / 2], delays.back());
    }

    updrift::backend::Backend& window_;
    int level_;
    std::size_t wanted_intervals_;
    double title_ms_ = -1;
    std::vector<double> round_frames_;
    std::vector<double> round_start_ms_;
    std::vector<Stretch> rounds_;  // where the game's intervals were taken
    std::vector<double> intervals_;
    double rounds_ms_ = 0;
    double first_frame_cpu_ms_ = 0;
    double last_frame_cpu_ms_ = 0;
    std::vector<double> tone_starts_ms_;
    std::vector<double> tone_lengths_ms_;
    std::vector<std::string> keys_;
    std::size_t next_key_ = 0;
    BareLoop bare_;
};

// ---- The bench's own folder ----

constexpr const char* game_pictures[] = {"title.efx", "main.efx", "high.efx", "sprites.efx"};
// Higher than any round of the bench scores.
constexpr const char* unbeaten_record = "bench\r\n 99999999 \r\n";

// A fresh folder under the temporary folder with the pictures of the
// current one and the bench's record, made the current folder; removed at
// the end.
class BenchFolder {
public:
    BenchFolder() {
        std::string path =
            (std::filesystem::temp_directory_path() / "window-frames-XXXXXX").string();
        if (::mkdtemp(path.data()) == nullptr) {
            failure_ = std::string("cannot make a folder: ") + std::strerror(errno);
            return;
        }
        path_ = path;
        std::error_code error;
        for (const char* picture : game_pictures) {
            if (!std::filesystem::copy_file(picture, path_ / picture, error)) {
                failure_ = std::string(picture) + ": " + error.message() +
                           " (run it in a folder with the game's pictures)";
                return;
            }
        }
        std::FILE* record = std::fopen((path_ / "dats.qel").c_str(), "wb");
        if (record == nullptr || std::fputs(unbeaten_record, record) < 0 ||
            std::fclose(record) != 0) {
            failure_ = "cannot write the bench's dats.qel";
            return;
        }
        before_ = std::filesystem::current_path(error);
        std::filesystem::current_path(path_, error);
        if (error) failure_ = "cannot enter " + path_.string() + ": " + error.message();
    }
    ~BenchFolder() {
        std::error_code ignored;
        if (!before_.empty()) std::filesystem::current_path(before_, ignored);
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
    const std::string& failure() const { return failure_; }

private:
    std::filesystem::path path_;
    std::filesystem::path before_;
    std::string failure_;
};

}  // namespace

int main(int argc, char** argv) {
    std::size_t frames = 1000;
    int level = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc)
            frames = static_cast<std::size_t>(std::atol(argv[++i]));
        else level = std::atoi(argv[i]);
    }
    if (level < 1 || level > 5 || frames == 0) {
        std::fprintf(stderr, "usage: window-frames [--frames N] LEVEL (1 to 5)\n");
        return 2;
    }
    const BenchFolder folder;
    if (!folder.failure().empty()) {
        std::fprintf(stderr, "window-frames: %s\n", folder.failure().c_str());
        return 1;
    }
    updrift::window::observe_audio_buffers(listen);
    FrameProbe probe(updrift::window_backend(), level, frames);
    updrift::backend::use(probe);
    try {
        updrift::backend::start();
        updrift::program_start();
    } catch (const updrift::ProgramExit& end) {
        updrift::backend::finish();
        return end.status;
    }
}
