// The score server's requests: games submitted as recordings, replayed
// before any of their rounds count, and the table they make.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace httplib {
class Server;
}

namespace updrift::scores {

class Storage;

struct ServerLimits {
    std::size_t most_recording_bytes = 256 * 1024;
    // A replay stops past this many frames in one round: it bounds the CPU
    // time one submission takes.
    std::uint64_t most_frames = 200'000;
    // Replays waiting for the one that plays, and that one: past it, 503.
    int most_queued_replays = 8;
    int submissions_per_minute = 10;  // per client address; past it, 429
    int read_timeout_s = 10;
};

struct ServerConfig {
    std::filesystem::path pictures;
    std::string page_url;  // empty: no links to watch a game
    ServerLimits limits;
};

// Adds the routes, the body limit, the timeouts and the log line per request
// to server. storage outlives it.
void set_up_server(httplib::Server& server, Storage& storage, const ServerConfig& config);

}  // namespace updrift::scores
