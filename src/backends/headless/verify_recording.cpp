// The verifier: a replay in a folder of its own, whose trace is watched as
// it goes for the rounds the game plays.
#include "backends/headless/verify_recording.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>

#include "backends/headless/cores/recording_file.h"
#include "backends/headless/headless.h"
#include "backends/headless/replay_folder.h"
#include "host/game_clock.h"
#include "host/host.h"
#include "platform/platform.h"

namespace updrift::headless {

namespace {

// The field after the last tab: a print's text, a tone's length.
std::string_view last_field(std::string_view text) {
    const std::size_t tab = text.rfind('\t');
    return tab == std::string_view::npos ? text : text.substr(tab + 1);
}

// The rounds, followed from the trace as the game plays. A round starts
// where the sprite sheet is loaded and plays once a level key is read; each
// frame opens with its pause, a tone as long as the level's pace, and adds
// the points the game adds; a frame that goes on prints the score (checked
// against the one followed), one that ends the round prints its end
// instead. The figure's feet are read off the screen only while it is in
// the play area, so an end with no pixel read since the pause is an end by
// leaving it.
class RoundWatcher final : public LineSink {
public:
    explicit RoundWatcher(const VerifyLimits& limits)
        : limits_(limits),
          // Any limit past a year is as good as none, and cannot overflow.
          deadline_(std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(
                        std::min<std::uint64_t>(limits.most_replay_ms, 365ull * 86'400'000))) {}
    void write_line(std::string_view line) override;
    // The round the recording stops in, if any, as unfinished.
    std::vector<VerifiedRound> rounds_at_end();
    std::string problem;
    std::string last_load;   // the picture loaded last
    std::string over_limit;  // the limit the replay was stopped at, if any

private:
    enum class State { between, asking, playing };
    void take_tone(std::string_view text);
    void take_print(std::string_view text);
    [[noreturn]] void stop_at(std::string limit);
    const VerifyLimits& limits_;
    const std::chrono::steady_clock::time_point deadline_;
    std::uint64_t total_frames_ = 0;
    State state_ = State::between;
    std::vector<VerifiedRound> rounds_;
    VerifiedRound round_;
    float pace_ = 0;
    bool status_due_ = false;
    std::uint64_t reads_at_pause_ = 0;
};

// Every trace line is a step of the replay, so the clock is looked at there:
// a replay that runs out of time stops wherever it is.
void RoundWatcher::write_line(std::string_view line) {
    if (limits_.most_replay_ms > 0 && std::chrono::steady_clock::now() > deadline_)
        stop_at("the replay ran past its limit of " + std::to_string(limits_.most_replay_ms) +
                " ms");
    const TraceEvent event = trace_event_of(line);
    if (event.kind == "stop") problem = "the game stopped: " + std::string(event.text);
    if (event.kind == "load") last_load = event.text;
    if (event.kind == "load" && event.text == "sprites.efx") {
        state_ = State::asking;
        round_ = VerifiedRound{};
    }
    const bool level_key = event.text.size() == 1 && event.text[0] >= '1' && event.text[0] <= '5';
    if (event.kind == "key" && state_ == State::asking && level_key) {
        round_.level = event.text[0] - '0';
        state_ = State::playing;
    }
    if (state_ != State::playing) return;
    if (event.kind == "tone") take_tone(event.text);
    if (event.kind == "print" && status_due_) take_print(event.text);
}

// Every frame of a round pauses for the same length, its level's pace.
void RoundWatcher::take_tone(std::string_view text) {
    if (round_.frames == 0) {
        const std::string length(last_field(text));
        pace_ = static_cast<float>(std::strtod(length.c_str(), nullptr));
    }
    round_.score = static_cast<float>((1 - static_cast<double>(pace_)) * 10 + round_.score);
    ++round_.frames;
    ++total_frames_;
    status_due_ = true;
    reads_at_pause_ = pixel_reads();
    if (limits_.most_frames > 0 && round_.frames > limits_.most_frames)
        stop_at("a round plays more than " + std::to_string(limits_.most_frames) + " frames");
    if (limits_.most_total_frames > 0 && total_frames_ > limits_.most_total_frames)
        stop_at("the recording plays more than " + std::to_string(limits_.most_total_frames) +
                " frames in all");
}

void RoundWatcher::stop_at(std::string limit) {
    over_limit = std::move(limit);
    throw ProgramExit{1, "replay limit"};
}

// A print that looks like a number but is not the score followed means the
// rounds are not followed as the game plays them: no verdict then.
bool looks_like_a_number(std::string_view text) {
    return !text.empty() && text.find_first_not_of(" -+.0123456789E") == std::string_view::npos;
}

void RoundWatcher::take_print(std::string_view text) {
    status_due_ = false;
    // A number's text is plain ASCII, which the trace shows as it is.
    const std::string followed = number_text(round_.score);
    if (last_field(text) == followed) return;
    if (looks_like_a_number(last_field(text)) && problem.empty())
        problem = "the score shown, " + std::string(last_field(text)) +
                  ", is not the one followed, " + followed;
    round_.end = pixel_reads() == reads_at_pause_ ? "left_play_area" : "touched_danger";
    round_.end_ms = game_clock_ms();
    rounds_.push_back(round_);
    state_ = State::between;
}

std::vector<VerifiedRound> RoundWatcher::rounds_at_end() {
    if (state_ == State::playing) {
        round_.end = "unfinished";
        round_.end_ms = game_clock_ms();
        rounds_.push_back(round_);
        state_ = State::between;
    }
    return rounds_;
}

// The record the game leaves, read as the game reads it.
bool read_best(VerifyResult& result) {
    try {
        open_text_input("dats.qel");
        result.best_name = read_text_item();
        result.best_score = read_number_item();
        close_file();
        return true;
    } catch (const ProgramExit&) {
        result.error = "the record the game left cannot be read";
        return false;
    }
}

bool take_recording(std::string_view text, const VerifyLimits& limits, Recording& recording,
                    VerifyResult& result) {
    if (text.size() > limits.most_bytes) {
        result.error = "longer than " + std::to_string(limits.most_bytes) + " bytes";
        return false;
    }
    if (!parse_recording(text, recording, result.error)) return false;
    result.version = 1;
    return true;
}

bool pictures_agree(const Recording& recording, const std::array<std::string, 4>& here,
                    const VerifyLimits& limits, VerifyResult& result) {
    const std::string differing = differing_pictures(recording.header.picture_digests, here);
    if (differing.empty() || limits.other_pictures) {
        result.other_pictures = differing;
        return true;
    }
    result.error = "it was played with other pictures than these (" + differing + " differ)";
    return false;
}

// The trace goes to the watcher, and reports nowhere but into the verdict,
// for as long as the replay lasts, however it ends.
class WatchedReplay {
public:
    WatchedReplay(const Recording& recording, RoundWatcher& watcher) {
        Options options;
        options.clock_seconds = recording.header.clock_seconds;
        options.frame_ms = recording.header.frame_ms;
        options.keys = recording.keys;
        options.trace = &watcher;
        set_reports_on_stderr(false);
        start(options);
    }
    ~WatchedReplay() {
        start_trace(nullptr, TraceClock::game);
        set_reports_on_stderr(true);
    }
    WatchedReplay(const WatchedReplay&) = delete;
    WatchedReplay& operator=(const WatchedReplay&) = delete;
};

// A game that ends on an error without a stop in its trace has refused a
// file, most often one of other pictures; its report says which and why.
std::string ended_on_error(int status, const std::string& last_load) {
    if (!last_report().empty()) return "the game stopped: " + last_report();
    return "the game ended on an error (status " + std::to_string(status) + ") after loading " +
           last_load;
}

void replay(const Recording& recording, const VerifyLimits& limits,
            const std::function<void()>& game, VerifyResult& result) {
    RoundWatcher watcher(limits);
    WatchedReplay watched(recording, watcher);
    try {
        game();
    } catch (const ProgramExit& end) {
        if (end.status != 0 && watcher.problem.empty() && watcher.over_limit.empty())
            watcher.problem = ended_on_error(end.status, watcher.last_load);
    }
    // A limit is the verdict however the game took the stop.
    result.error = watcher.over_limit.empty() ? watcher.problem : watcher.over_limit;
    result.rounds = watcher.rounds_at_end();
    result.game_ms = game_clock_ms();
}

// A float as the shortest decimal that reads back as it, then as a double.
double shortest(float value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::strtod(std::string(text, end).c_str(), nullptr);
}

}  // namespace

VerifyResult verify_recording(std::string_view recording, const VerifyLimits& limits,
                              const PicturesDir& pictures, const std::function<void()>& game) {
    return Verifier(pictures).verify(recording, limits, game);
}

Verifier::Verifier(PicturesDir pictures) : pictures_(std::move(pictures)) {}

Verifier::~Verifier() = default;

VerifyResult Verifier::verify(std::string_view recording, const VerifyLimits& limits,
                              const std::function<void()>& game) {
    try {
        return verify_or_throw(recording, limits, game);
    } catch (const std::exception& failure) {
        VerifyResult result;
        result.error = std::string("the replay failed: ") + failure.what();
        return result;
    } catch (...) {
        VerifyResult result;
        result.error = "the replay failed";
        return result;
    }
}

VerifyResult Verifier::verify_or_throw(std::string_view text, const VerifyLimits& limits,
                                       const std::function<void()>& game) {
    VerifyResult result;
    Recording recording;
    if (!take_recording(text, limits, recording, result)) return result;
    if (!ready_folder(recording.header.record, result.error) ||
        !pictures_agree(recording, digests_, limits, result))
        return result;
    FolderVisit visit;
    if (!visit.enter(folder_->path(), result.error)) return result;
    replay(recording, limits, game, result);
    if (result.error.empty()) read_best(result);
    return result;
}

// The first replay makes the folder and copies the pictures; a later one
// only clears it and writes its record.
bool Verifier::ready_folder(std::string_view record, std::string& error) {
    if (folder_) return folder_->start_again(record, error);
    auto folder = std::make_unique<ReplayFolder>();
    if (!folder->make(pictures_.folder, record, digests_, error)) return false;
    folder_ = std::move(folder);
    return true;
}

namespace {

// The game's clock to the thousandth, as a trace writes its times: the
// clock's last digits are only the sum's rounding.
double to_thousandths(double ms) { return std::round(ms * 1000) / 1000; }

}  // namespace

std::string verify_json(const VerifyResult& result) {
    nlohmann::ordered_json rounds = nlohmann::ordered_json::array();
    for (const VerifiedRound& round : result.rounds)
        rounds.push_back({{"level", round.level},
                          {"frames", round.frames},
                          {"end", round.end},
                          {"score", shortest(round.score)}});
    nlohmann::ordered_json json = {
        {"format", result.version},
        {"rounds", rounds},
        {"best", {{"name", result.best_name}, {"score", shortest(result.best_score)}}},
        {"game_ms", to_thousandths(result.game_ms)}};
    if (!result.other_pictures.empty()) {
        nlohmann::ordered_json names = nlohmann::ordered_json::array();
        std::string_view rest = result.other_pictures;
        for (std::size_t comma; (comma = rest.find(", ")) != std::string_view::npos;
             rest.remove_prefix(comma + 2))
            names.push_back(rest.substr(0, comma));
        names.push_back(rest);
        json["other_pictures"] = names;
    }
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace updrift::headless
