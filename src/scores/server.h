// The score server's requests: games submitted as recordings, replayed
// before any of their rounds count, and the table they make.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace httplib {
class Server;
}

namespace updrift::scores {

class Storage;

// How many connections are served at once (guarded_server.h), and how long
// a request may take to arrive.
struct ConnectionLimits {
    int most_connections = 32;  // one thread each; as many more may wait, past that 503
    std::chrono::seconds request_deadline{30};  // its head and body, whole
    // A request's head may have this many bytes, its body as many as the
    // server's payload limit; past them the connection is closed.
    std::size_t most_head_bytes = 64 * 1024;
};

struct ServerLimits {
    std::size_t most_recording_bytes = 256 * 1024;
    // A replay stops past this many frames in one round, past this many in
    // all its rounds, or past this long: they bound the CPU time one
    // submission takes, and so how long the others wait for it.
    std::uint64_t most_frames = 200'000;
    std::uint64_t most_total_frames = 3'000'000;
    std::uint64_t most_replay_ms = 5'000;
    // Replays waiting for the one that plays, and that one: past it, 503.
    int most_queued_replays = 8;
    int submissions_per_minute = 10;  // per client address; past it, 429
    int read_timeout_s = 10;
    ConnectionLimits connections;
};

struct ServerConfig {
    std::filesystem::path pictures;
    std::string page_url;  // empty: no links to watch a game
    // Reverse proxies whose requests come for a client named in the last
    // entry of X-Forwarded-For, the one the proxy appended.
    std::vector<std::string> trusted_proxies;
    ServerLimits limits;
};

// Adds the routes, the body limit, the timeouts and the log line per request
// to server. storage and config outlive it. The bounds on connections come
// with the server itself: a GuardedServer (guarded_server.h) made with
// config.limits.connections.
void set_up_server(httplib::Server& server, Storage& storage, const ServerConfig& config);

}  // namespace updrift::scores
