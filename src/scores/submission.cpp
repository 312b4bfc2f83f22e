// A submission's steps, in the order the server takes them: the cheap
// refusals first, the replay after, the store last.
#include "scores/submission.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "backends/headless/cores/recording_file.h"
#include "backends/headless/cores/sha256.h"
#include "scores/names.h"
#include "shell/shell.h"

namespace updrift::scores {

namespace {

using nlohmann::json;

// The score as the replay's JSON writes it: the float's shortest text, read
// back as a double, so the table and updrift-sim --verify give one number.
double stored_score(float score) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text - 1, score).ptr;
    *end = '\0';
    return std::strtod(text, nullptr);
}

json entry_json(const Entry& entry) {
    return {
        {"game", entry.game_id},          {"round", entry.round},
        {"level", entry.level},           {"score", entry.score},
        {"frames", entry.frames},         {"name", entry.name},
        {"submitted", entry.submitted_s}, {"recording", "/api/games/" + entry.game_id + ".rec"}};
}

json entries_json(const std::vector<Entry>& entries) {
    json list = json::array();
    for (const Entry& entry : entries) list.push_back(entry_json(entry));
    return list;
}

SubmitAnswer refusal(int status, const std::string& reason) {
    return {status, error_body(reason), {}};
}

// The best score the recording's record held when its session began; none
// when it holds no number, as the game starts without a best then.
std::optional<float> best_at_start(const headless::Recording& recording) {
    const std::string& record = recording.header.record;
    const std::size_t line_end = record.find('\n');
    if (line_end == std::string::npos) return std::nullopt;
    const char* start = record.c_str() + line_end + 1;
    char* end = nullptr;
    const double score = std::strtod(start, &end);
    if (end == start) return std::nullopt;
    return static_cast<float>(score);
}

std::string exact_text(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%a", value);
    return text;
}

}  // namespace

std::string round_key(const headless::Recording& recording, double end_ms) {
    std::string text = exact_text(recording.header.clock_seconds) + "\n";
    for (const std::string& line : headless::header_lines_after_clock(recording.header))
        text += line + "\n";
    for (const headless::ScriptedKey& key : recording.keys)
        if (key.at_ms <= end_ms) text += exact_text(key.at_ms) + " " + key.key + "\n";
    return headless::sha256_hex(text);
}

namespace {

// The finished rounds as entries. The round that set a new best carries the
// name typed for it; the others the name given, if any. A best that is the
// one the session began with was typed by no one in it.
std::vector<Entry> entries_of(const headless::VerifyResult& result,
                              const headless::Recording& recording, const std::string& id,
                              const std::string& name, std::int64_t now_s) {
    const bool new_best =
        !result.best_name.empty() && best_at_start(recording) != result.best_score;
    std::vector<Entry> entries;
    bool best_named = false;
    for (std::size_t i = 0; i < result.rounds.size(); ++i) {
        const headless::VerifiedRound& round = result.rounds[i];
        if (round.end == "unfinished") continue;
        Entry entry{id,           static_cast<int>(i + 1),
                    round.level,  stored_score(round.score),
                    round.frames, name,
                    now_s,        round_key(recording, round.end_ms)};
        if (new_best && !best_named && round.score == result.best_score) {
            entry.name = typed_name(result.best_name);
            best_named = true;
        }
        entries.push_back(entry);
    }
    return entries;
}

// 201 with the entries made; 200 with the stored ones when the game, or
// every round it finishes, is in the table already.
SubmitAnswer stored(Storage& storage, NewGame game) {
    if (game.entries.empty()) return refusal(422, "the recording finishes no round");
    const AddResult added = storage.add_game(game);
    return {added.created ? 201 : 200,
            json{{"game", game.id}, {"entries", entries_json(added.entries)}}.dump() + "\n",
            {}};
}

}  // namespace

std::optional<headless::VerifyResult> ReplayGate::replay(std::string_view recording,
                                                         const headless::VerifyLimits& limits,
                                                         const headless::PicturesDir& pictures) {
    {
        const std::lock_guard lock(count_mutex_);
        if (waiting_ >= most_) return std::nullopt;
        ++waiting_;
    }
    headless::VerifyResult result;
    {
        const std::lock_guard lock(replay_mutex_);
        if (!verifier_ || verifier_->pictures().folder != pictures.folder)
            verifier_.emplace(pictures);
        result = verifier_->verify(recording, limits, program_start);
    }
    const std::lock_guard lock(count_mutex_);
    --waiting_;
    return result;
}

bool RateLimit::allow(const std::string& address) {
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard lock(mutex_);
    std::deque<std::chrono::steady_clock::time_point>& times = times_[address];
    while (!times.empty() && now - times.front() >= std::chrono::minutes(1)) times.pop_front();
    if (static_cast<int>(times.size()) >= per_minute_) return false;
    times.push_back(now);
    forget_idle(now);
    return true;
}

// Addresses with no submission in the last minute are forgotten, so the map
// is as large as a minute's clients.
void RateLimit::forget_idle(std::chrono::steady_clock::time_point now) {
    for (auto it = times_.begin(); it != times_.end();)
        it = !it->second.empty() && now - it->second.back() < std::chrono::minutes(1)
                 ? std::next(it)
                 : times_.erase(it);
}

SubmitAnswer submit_recording(Storage& storage, ReplayGate& replays, RateLimit& rate,
                              const Submission& submission, const headless::VerifyLimits& limits,
                              const headless::PicturesDir& pictures, std::int64_t now_s) {
    if (submission.body.size() > limits.most_bytes)
        return refusal(413,
                       "a recording is at most " + std::to_string(limits.most_bytes) + " bytes");
    std::optional<std::string> name = std::string();
    if (submission.name) name = given_name(*submission.name);
    if (!name) return refusal(400, "a name is at most 11 characters of printable ASCII");
    if (!rate.allow(submission.client))
        return refusal(429, "too many submissions from this address; wait a minute");
    if (submission.body.empty()) return refusal(422, "the body holds no recording");
    const std::optional<headless::VerifyResult> result =
        replays.replay(submission.body, limits, pictures);
    if (!result) {
        SubmitAnswer busy = refusal(503, "too many replays waiting; try again shortly");
        busy.headers.emplace_back("Retry-After", "5");
        return busy;
    }
    if (!result->error.empty()) return refusal(422, result->error);
    headless::Recording parsed;
    std::string error;
    if (!headless::parse_recording(submission.body, parsed, error)) return refusal(422, error);
    const std::string id = headless::sha256_hex(submission.body);
    return stored(storage, {id, std::string(submission.body),
                            entries_of(*result, parsed, id, *name, now_s), now_s});
}

std::string entries_body(const std::vector<Entry>& entries) {
    return entries_json(entries).dump() + "\n";
}

std::string error_body(const std::string& reason) { return json{{"error", reason}}.dump() + "\n"; }

}  // namespace updrift::scores
