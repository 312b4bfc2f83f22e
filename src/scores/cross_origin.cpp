#include "scores/cross_origin.h"

#include <httplib.h>

namespace updrift::scores {

namespace {

// How long a browser may keep a preflight's answer; it keeps it no longer
// than its own most, whatever this says.
constexpr const char* preflight_kept_s = "86400";

void answer_preflight(httplib::Response& response, const char* methods) {
    response.status = 204;
    response.set_header("Access-Control-Allow-Methods", methods);
    // A game is sent as application/octet-stream, which a page may send
    // only once the table allows the header.
    response.set_header("Access-Control-Allow-Headers", "Content-Type");
    response.set_header("Access-Control-Max-Age", preflight_kept_s);
}

}  // namespace

void allow_cross_origin(httplib::Server& server) {
    // Any origin: the table takes no cookies nor any other credentials, and
    // what it answers is public (anyone may read the scores and send a game,
    // which is replayed before it counts), so a page elsewhere learns or does
    // nothing a plain client could not. On every answer, the server's own
    // refusals (a body past the limit, a failure) included, so that the page
    // can tell its player why.
    server.set_default_headers({{"Access-Control-Allow-Origin", "*"}});
    server.Options("/api/games", [](const httplib::Request&, httplib::Response& response) {
        answer_preflight(response, "POST, OPTIONS");
    });
    const auto reads = [](const httplib::Request&, httplib::Response& response) {
        answer_preflight(response, "GET, OPTIONS");
    };
    server.Options("/api/scores", reads);
    server.Options("/api/games/[0-9a-f]{64}\\.rec", reads);
}

}  // namespace updrift::scores
