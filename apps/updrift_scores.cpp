// updrift-scores: the high-score table as a web service. A score counts only
// with the recording of the game that made it, replayed here first.
#include <httplib.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "options.h"
#include "player_folder.h"
#include "scores/guarded_server.h"
#include "scores/server.h"
#include "scores/storage.h"

#ifndef UPDRIFT_DATA_FROM_PROGRAMS
#define UPDRIFT_DATA_FROM_PROGRAMS ""
#endif
#ifndef UPDRIFT_GAME_DIR
#define UPDRIFT_GAME_DIR ""
#endif

namespace {

namespace cli = updrift::cli;

// Filled by the handlers of options_for while the command line is parsed. The starting values are
// what the program runs with when an option is absent, so they must agree with the defaults told
// in the help texts.
struct Arguments {
    std::string host = "127.0.0.1";
    int port = 8080;
    // An empty pictures means the option was not given; main then takes the shipped folder and
    // puts the result in config.pictures.
    std::string database = "scores.db", pictures;
    updrift::scores::ServerConfig config;
};

const cli::Program program = {
    "updrift-scores", "",
    "Keeps the high-score table: a game is sent as its recording, replayed with\n"
    "the game's own pictures, and each round it finishes enters the table with\n"
    "the score the replay gives. Logs a line per request on stderr.\n",
    0};

// "HOST:PORT", PORT from 0 (any free one) to 65535.
void take_listen(Arguments& args, const std::string& value) {
    // The last colon splits the value, so a host may hold colons itself: "::1:8080" gives host
    // "::1" and port 8080. A value such as ":8080" is refused below for its empty host.
    const auto colon = value.rfind(':');
    if (colon == std::string::npos || colon == 0)
        throw cli::UsageError{"--listen takes HOST:PORT, not '" + value + "'"};
    args.host = value.substr(0, colon);
    args.port = static_cast<int>(cli::number_value("--listen", value.substr(colon + 1), 0, 65535));
    // The range check alone is not enough: a port written with a sign, a point or an exponent,
    // such as "8e3", is refused here because every character must be a digit.
    if (value.substr(colon + 1).find_first_not_of("0123456789") != std::string::npos)
        throw cli::UsageError{"--listen takes a whole port number, not '" + value + "'"};
}

// "ADDR,ADDR,...", each as the server sees a peer's address.
std::vector<std::string> address_list(const std::string& value) {
    std::vector<std::string> addresses;
    std::stringstream items(value);
    // An empty item between two commas still goes to text_value, while a comma at the very end
    // adds no item.
    for (std::string item; std::getline(items, item, ',');)
        addresses.push_back(cli::text_value("--trusted-proxy", item));
    if (addresses.empty()) throw cli::UsageError{"--trusted-proxy takes one address or more"};
    return addresses;
}

// The handlers keep references into args, so args must outlive the returned list. Each one only
// stores its value; nothing is opened until main has parsed them all.
std::vector<cli::Option> options_for(Arguments& args) {
    updrift::scores::ServerLimits& limits = args.config.limits;
    return {
        {"--listen", "HOST:PORT", "where to listen (default: 127.0.0.1:8080; port 0: any)",
         [&](const std::string& v) { take_listen(args, v); }},
        {"--database", "FILE|URL",
         "the table's SQLite file, or a postgresql:// URL (default: scores.db)",
         [&](const std::string& v) { args.database = cli::text_value("--database", v); }},
        {"--pictures", "DIR", "the pictures games are replayed with (default: the shipped ones)",
         [&](const std::string& v) { args.pictures = cli::text_value("--pictures", v); }},
        {"--page-url", "URL", "the game's web page, to which entries link to be watched",
         [&](const std::string& v) { args.config.page_url = cli::text_value("--page-url", v); }},
        {"--most-frames", "N", "frames a round of a replay may play (default: 200000)",
         [&](const std::string& v) {
             limits.most_frames =
                 static_cast<std::uint64_t>(cli::number_value("--most-frames", v, 1, 1e9));
         }},
        {"--most-total-frames", "N", "frames a replay may play in all (default: 3000000)",
         [&](const std::string& v) {
             // The upper bound of 1e12 does not fit in 32 bits, so this limit needs the 64-bit
             // type.
             limits.most_total_frames =
                 static_cast<std::uint64_t>(cli::number_value("--most-total-frames", v, 1, 1e12));
         }},
        {"--most-replay-ms", "MS", "milliseconds a replay may take (default: 5000)",
         [&](const std::string& v) {
             limits.most_replay_ms =
                 static_cast<std::uint64_t>(cli::number_value("--most-replay-ms", v, 1, 1e9));
         }},
        {"--connections", "N", "connections served at once; as many may wait (default: 32)",
         [&](const std::string& v) {
             limits.connections.most_connections =
                 static_cast<int>(cli::number_value("--connections", v, 1, 10000));
         }},
        {"--request-seconds", "S", "seconds a request may take to arrive (default: 30)",
         [&](const std::string& v) {
             // The cast drops any fraction, and since the range starts at 1 the deadline can never
             // become zero seconds.
             limits.connections.request_deadline = std::chrono::seconds(
                 static_cast<int>(cli::number_value("--request-seconds", v, 1, 3600)));
         }},
        {"--trusted-proxy", "ADDR,...", "proxies whose X-Forwarded-For names the client",
         [&](const std::string& v) { args.config.trusted_proxies = address_list(v); }},
        {"--per-minute", "N", "submissions a client address may make a minute (default: 10)",
         [&](const std::string& v) {
             limits.submissions_per_minute =
                 static_cast<int>(cli::number_value("--per-minute", v, 1, 1e6));
         }},
        {"--queued", "N", "replays that may wait or play at once (default: 8)",
         [&](const std::string& v) {
             limits.most_queued_replays =
                 static_cast<int>(cli::number_value("--queued", v, 1, 1000));
         }},
    };
}

// The install's pictures, or the build's for a program in its build folder.
std::filesystem::path shipped_pictures() {
    return updrift::folder::running_programs_data_folder(UPDRIFT_DATA_FROM_PROGRAMS)
        .value_or(UPDRIFT_GAME_DIR);
}

// A signal handler receives nothing but the signal's number, so the server is reached through this
// global. It points at a local of main and is set before the handlers are installed.
httplib::Server* running_server = nullptr;

void stop_server(int) {
    if (running_server) running_server->stop();
}

}  // namespace

int main(int argc, char** argv) {
    // Writing to a connection its client has closed would otherwise raise SIGPIPE and end the
    // whole service; ignored, the write just fails.
    std::signal(SIGPIPE, SIG_IGN);
    Arguments args;
    cli::parse_or_exit(program, options_for(args), argc, argv);
    // A folder given by the user is made absolute against the current folder at the start.
    args.config.pictures =
        args.pictures.empty() ? shipped_pictures() : std::filesystem::absolute(args.pictures);
    // Without the pictures every game would be refused: better not to start.
    std::error_code error;
    // With an error code passed in, a folder that cannot be examined counts as missing instead of
    // throwing out of main.
    if (!std::filesystem::is_directory(args.config.pictures, error)) {
        std::cerr << "updrift-scores: no pictures folder at " << args.config.pictures.string()
                  << "\n";
        return 1;
    }
    // Declared before the server, so it is destroyed after it: the server is set up with a
    // reference to this storage.
    std::unique_ptr<updrift::scores::Storage> storage;
    try {
        storage = updrift::scores::open_storage(args.database);
    } catch (const std::exception& error) {
        std::cerr << "updrift-scores: cannot open "
                  << updrift::scores::shown_database(args.database) << ": " << error.what() << "\n";
        return 1;
    }
    updrift::scores::GuardedServer server(args.config.limits.connections);
    // Set up before the port is bound, so no request can arrive at a half-prepared server.
    updrift::scores::set_up_server(server, *storage, args.config);
    const int port = server.bind_with_deep_queue(args.host, args.port);
    if (port < 0) {
        std::cerr << "updrift-scores: cannot listen on " << args.host << ":" << args.port << "\n";
        return 1;
    }
    std::cerr << "updrift-scores: listening on " << args.host << ":" << port << std::endl;
    running_server = &server;
    std::signal(SIGTERM, stop_server);
    std::signal(SIGINT, stop_server);
    // Blocks until the server stops, which SIGTERM and SIGINT bring about through stop_server;
    // main then returns normally, so the server and the storage are destroyed in order.
    return server.listen_after_bind() ? 0 : 1;
}
