#include "scores/server.h"

#include <httplib.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

#include "backends/headless/cores/recording_file.h"
#include "backends/headless/cores/sha256.h"
#include "backends/headless/verify_recording.h"
#include "scores/cross_origin.h"
#include "scores/names.h"
#include "scores/storage.h"
#include "scores/table_page.h"
#include "scores/watch_link.h"
#include "shell/shell.h"

namespace updrift::scores {

namespace {

using nlohmann::json;
namespace headless = updrift::headless;

// The game and its platform layer are one set of globals in the process, so
// one replay plays at a time; the others wait their turn, up to a bound, so
// that a flood of submissions cannot pile up threads and memory.
class ReplayGate {
public:
    explicit ReplayGate(int most) : most_(most) {}
    // nullopt when the queue is full.
    std::optional<headless::VerifyResult> replay(std::string_view recording,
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
            result = headless::verify_recording(recording, limits, pictures, program_start);
        }
        const std::lock_guard lock(count_mutex_);
        --waiting_;
        return result;
    }

private:
    const int most_;
    int waiting_ = 0;
    std::mutex count_mutex_, replay_mutex_;
};

// Submissions per client address in the last minute.
class RateLimit {
public:
    explicit RateLimit(int per_minute) : per_minute_(per_minute) {}
    bool allow(const std::string& address) {
        const auto now = std::chrono::steady_clock::now();
        const std::lock_guard lock(mutex_);
        std::deque<std::chrono::steady_clock::time_point>& times = times_[address];
        while (!times.empty() && now - times.front() >= std::chrono::minutes(1)) times.pop_front();
        if (static_cast<int>(times.size()) >= per_minute_) return false;
        times.push_back(now);
        forget_idle(now);
        return true;
    }

private:
    // Addresses with no submission in the last minute are forgotten, so the
    // map is as large as a minute's clients.
    void forget_idle(std::chrono::steady_clock::time_point now) {
        for (auto it = times_.begin(); it != times_.end();)
            it = !it->second.empty() && now - it->second.back() < std::chrono::minutes(1)
                     ? std::next(it)
                     : times_.erase(it);
    }
    const int per_minute_;
    std::mutex mutex_;
    std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> times_;
};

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

void reply_error(httplib::Response& response, int status, const std::string& reason) {
    response.status = status;
    response.set_content(json{{"error", reason}}.dump() + "\n", "application/json");
}

// The best score the recording's record held when its session began; none
// when it holds no number, as the game starts without a best then.
std::optional<float> best_at_start(std::string_view recording) {
    headless::Recording parsed;
    std::string error;
    if (!headless::parse_recording(recording, parsed, error)) return std::nullopt;
    const std::string& record = parsed.header.record;
    const std::size_t line_end = record.find('\n');
    if (line_end == std::string::npos) return std::nullopt;
    const char* start = record.c_str() + line_end + 1;
    char* end = nullptr;
    const double score = std::strtod(start, &end);
    if (end == start) return std::nullopt;
    return static_cast<float>(score);
}

// The finished rounds as entries. The round that set a new best carries the
// name typed for it; the others the name given, if any. A best that is the
// one the session began with was typed by no one in it.
std::vector<Entry> entries_of(const headless::VerifyResult& result, std::string_view recording,
                              const std::string& id, const std::string& name, std::int64_t now_s) {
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
                    now_s};
        if (new_best && !best_named && round.score == result.best_score) {
            entry.name = typed_name(result.best_name);
            best_named = true;
        }
        entries.push_back(entry);
    }
    return entries;
}

class Handlers {
public:
    Handlers(Storage& storage, const ServerConfig& config)
        : storage_(storage),
          config_(config),
          gate_(config.limits.most_queued_replays),
          rate_(config.limits.submissions_per_minute) {}

    void submit(const httplib::Request& request, httplib::Response& response) {
        if (request.body.size() > config_.limits.most_recording_bytes)
            return reply_error(response, 413,
                               "a recording is at most " +
                                   std::to_string(config_.limits.most_recording_bytes) + " bytes");
        std::optional<std::string> name = std::string();
        if (request.has_param("name")) name = given_name(request.get_param_value("name"));
        if (!name)
            return reply_error(response, 400, "a name is at most 11 characters of printable ASCII");
        if (!rate_.allow(request.remote_addr))
            return reply_error(response, 429,
                               "too many submissions from this address; wait a minute");
        if (request.body.empty()) return reply_error(response, 422, "the body holds no recording");
        const std::string id = headless::sha256_hex(request.body);
        headless::VerifyLimits limits;
        limits.most_bytes = config_.limits.most_recording_bytes;
        limits.most_frames = config_.limits.most_frames;
        const std::optional<headless::VerifyResult> result =
            gate_.replay(request.body, limits, headless::PicturesDir{config_.pictures});
        if (!result) {
            response.set_header("Retry-After", "5");
            return reply_error(response, 503, "too many replays waiting; try again shortly");
        }
        if (!result->error.empty()) return reply_error(response, 422, result->error);
        store(id, request.body, *result, *name, response);
    }

    void scores(const httplib::Request& request, httplib::Response& response) {
        const std::optional<int> level = number_param(request, "level", 0, 1, 5);
        const std::optional<int> limit = number_param(request, "limit", 20, 1, 100);
        if (!level) return reply_error(response, 400, "level is a whole number from 1 to 5");
        if (!limit) return reply_error(response, 400, "limit is a whole number from 1 to 100");
        response.set_content(entries_json(storage_.best(*level, *limit)).dump() + "\n",
                             "application/json");
    }

    void recording(const httplib::Request& request, httplib::Response& response) {
        const std::string id = request.matches[1];
        const std::optional<std::string> text = storage_.recording(id);
        if (!text) return reply_error(response, 404, "no such game");
        response.set_header("Content-Disposition", "attachment; filename=\"" + id + ".rec\"");
        response.set_content(*text, "application/octet-stream");
    }

    void page(const httplib::Request&, httplib::Response& response) {
        const std::vector<Entry> entries = storage_.best(0, 100);
        response.set_content(table_page(entries, !config_.page_url.empty()),
                             "text/html; charset=utf-8");
    }

    // The page's link to play the game: made when asked for, so that the
    // table stays small however long its games are.
    void watch(const httplib::Request& request, httplib::Response& response) {
        if (config_.page_url.empty()) return reply_error(response, 404, "no game page is set");
        const std::optional<std::string> text = storage_.recording(request.matches[1]);
        if (!text) return reply_error(response, 404, "no such game");
        response.set_redirect(watch_link(config_.page_url, *text), 303);
    }

private:
    void store(const std::string& id, const std::string& recording,
               const headless::VerifyResult& result, const std::string& name,
               httplib::Response& response) {
        const std::int64_t now_s = std::time(nullptr);
        NewGame game{id, recording, entries_of(result, recording, id, name, now_s), now_s};
        if (game.entries.empty())
            return reply_error(response, 422, "the recording finishes no round");
        const AddResult added = storage_.add_game(game);
        response.status = added.created ? 201 : 200;
        response.set_content(
            json{{"game", id}, {"entries", entries_json(added.entries)}}.dump() + "\n",
            "application/json");
    }

    // fallback when the parameter is absent; nullopt when it is not a whole
    // number from low to high.
    static std::optional<int> number_param(const httplib::Request& request, const char* key,
                                           int fallback, int low, int high) {
        if (!request.has_param(key)) return fallback;
        const std::string text = request.get_param_value(key);
        int value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
            return std::nullopt;
        return value;
    }

    Storage& storage_;
    const ServerConfig& config_;
    ReplayGate gate_;
    RateLimit rate_;
};

void log_request(const httplib::Request& request, const httplib::Response& response) {
    std::cerr << request.remote_addr << " " << request.method << " " << request.path << " "
              << response.status << " " << request.body.size() << "\n";
}

}  // namespace

void set_up_server(httplib::Server& server, Storage& storage, const ServerConfig& config) {
    // The handlers live as long as the server's routes; they are made once.
    auto handlers = std::make_shared<Handlers>(storage, config);
    server.set_payload_max_length(config.limits.most_recording_bytes);
    server.set_read_timeout(config.limits.read_timeout_s, 0);
    server.set_write_timeout(config.limits.read_timeout_s, 0);
    server.set_logger(log_request);
    allow_cross_origin(server);
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
            reply_error(response, 500, "the server failed; the submission was not stored");
        });
    server.Post("/api/games", [handlers](const httplib::Request& q, httplib::Response& r) {
        handlers->submit(q, r);
    });
    server.Get("/api/scores", [handlers](const httplib::Request& q, httplib::Response& r) {
        handlers->scores(q, r);
    });
    server.Get(
        "/api/games/([0-9a-f]{64})\\.rec",
        [handlers](const httplib::Request& q, httplib::Response& r) { handlers->recording(q, r); });
    server.Get(
        "/games/([0-9a-f]{64})/watch",
        [handlers](const httplib::Request& q, httplib::Response& r) { handlers->watch(q, r); });
    server.Get(
        "/", [handlers](const httplib::Request& q, httplib::Response& r) { handlers->page(q, r); });
}

}  // namespace updrift::scores
