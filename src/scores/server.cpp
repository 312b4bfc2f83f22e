#include "scores/server.h"

#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string_view>

#include "backends/headless/verify_recording.h"
#include "scores/cross_origin.h"
#include "scores/storage.h"
#include "scores/submission.h"
#include "scores/table_page.h"
#include "scores/watch_link.h"

namespace updrift::scores {

namespace {

namespace headless = updrift::headless;

void reply_error(httplib::Response& response, int status, const std::string& reason) {
    response.status = status;
    response.set_content(error_body(reason), "application/json");
}

// An address as a proxy writes it into X-Forwarded-For: IPv4 or IPv6 text.
bool plain_address(std::string_view text) {
    return !text.empty() && text.size() <= 45 &&
           text.find_first_not_of("0123456789abcdefABCDEF.:") == std::string_view::npos;
}

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The address a request counts against and is logged with. From a trusted
// proxy it is the last entry of X-Forwarded-For, the one that proxy
// appended for the peer it served; the entries before it, and the header
// from anyone else, could be forged and are not read.
std::string client_address(const httplib::Request& request,
                           const std::vector<std::string>& trusted_proxies) {
    const std::size_t headers = request.get_header_value_count("X-Forwarded-For");
    const bool trusted = std::find(trusted_proxies.begin(), trusted_proxies.end(),
                                   request.remote_addr) != trusted_proxies.end();
    if (headers == 0 || !trusted) return request.remote_addr;
    const std::string value = request.get_header_value("X-Forwarded-For", headers - 1);
    const std::size_t comma = value.rfind(',');
    const std::string_view last =
        trimmed(std::string_view(value).substr(comma == std::string::npos ? 0 : comma + 1));
    return plain_address(last) ? std::string(last) : request.remote_addr;
}

class Handlers {
public:
    Handlers(Storage& storage, const ServerConfig& config)
        : storage_(storage),
          config_(config),
          gate_(config.limits.most_queued_replays),
          rate_(config.limits.submissions_per_minute) {}

    void submit(const httplib::Request& request, httplib::Response& response) {
        Submission submission{request.body, std::nullopt,
                              client_address(request, config_.trusted_proxies)};
        const std::string name = request.get_param_value("name");
        if (request.has_param("name")) submission.name = name;
        headless::VerifyLimits limits;
        limits.most_bytes = config_.limits.most_recording_bytes;
        limits.most_frames = config_.limits.most_frames;
        limits.most_total_frames = config_.limits.most_total_frames;
        limits.most_replay_ms = config_.limits.most_replay_ms;
        const SubmitAnswer answer =
            submit_recording(storage_, gate_, rate_, submission, limits,
                             headless::PicturesDir{config_.pictures}, std::time(nullptr));
        response.status = answer.status;
        for (const auto& [key, value] : answer.headers) response.set_header(key, value);
        response.set_content(answer.json, "application/json");
    }

    void scores(const httplib::Request& request, httplib::Response& response) {
        const std::optional<int> level = number_param(request, "level", 0, 1, 5);
        const std::optional<int> limit = number_param(request, "limit", 20, 1, 100);
        if (!level) return reply_error(response, 400, "level is a whole number from 1 to 5");
        if (!limit) return reply_error(response, 400, "limit is a whole number from 1 to 100");
        response.set_content(entries_body(storage_.best(*level, *limit)), "application/json");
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

// A request's method and path as the client sent them, made fit for a log
// line: printable ASCII, not too long, never a field of its own.
std::string loggable(std::string_view text) {
    std::string shown(text.substr(0, 200));
    for (char& c : shown)
        if (c <= ' ' || c > '~') c = '?';
    return shown.empty() ? "-" : shown;
}

// One write a line, so that the lines of requests served at once never
// run into each other.
void log_request(const httplib::Request& request, const httplib::Response& response,
                 const ServerConfig& config) {
    const std::string line = loggable(client_address(request, config.trusted_proxies)) + " " +
                             loggable(request.method) + " " + loggable(request.path) + " " +
                             std::to_string(response.status) + " " +
                             std::to_string(request.body.size()) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

void set_up_server(httplib::Server& server, Storage& storage, const ServerConfig& config) {
    // The handlers live as long as the server's routes; they are made once.
    auto handlers = std::make_shared<Handlers>(storage, config);
    // An answer goes out in two writes, its head and its body: without this
    // the body waits for the client's delayed acknowledgement of the head.
    server.set_tcp_nodelay(true);
    server.set_payload_max_length(config.limits.most_recording_bytes);
    server.set_read_timeout(config.limits.read_timeout_s, 0);
    server.set_write_timeout(config.limits.read_timeout_s, 0);
    server.set_logger(
        [&config](const httplib::Request& request, const httplib::Response& response) {
            log_request(request, response, config);
        });
    allow_cross_origin(server);
    // What escapes a handler is the database failing (it is down, or being
    // restarted), never the request: a client and a load balancer are told
    // to come back, not that the request was wrong.
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
            response.set_header("Retry-After", "5");
            reply_error(response, 503,
                        "the table's database failed; nothing was stored; try again shortly");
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
