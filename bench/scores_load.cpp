// The score server under load: CLIENTS threads, each on one keep-alive
// connection, send the recordings of a folder, taken in turn from one shared
// list, to POST /api/games, and note each request's latency and status. At
// the end one JSON line sums them up: every status counted, the wall time,
// submissions a second and the latencies' p50, p99 and maximum. Distinct
// recordings should all be answered 201; a note on stderr says when not,
// and the exit status is then 1.
//
//   bench/scores_load.sh runs it against a fresh server (see bench/README.md)
//
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <latch>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "options.h"

namespace {

namespace cli = updrift::cli;
using Clock = std::chrono::steady_clock;

struct Arguments {
    int clients = 50;
    std::string url = "http://127.0.0.1:8080";
    std::filesystem::path recordings = ".";
    long most = 0;  // 0: every recording of the folder
};

const cli::Program program = {
    "scores_load", "",
    "Sends the recordings (*.rec) of a folder to a score server from many\n"
    "clients at once, each on one keep-alive connection, and prints the\n"
    "statuses, submissions a second and the latencies as one JSON line.\n",
    0};

std::vector<cli::Option> options_for(Arguments& args) {
    return {
        {"--clients", "N", "clients sending at once (default: 50)",
         [&](const std::string& v) {
             args.clients = static_cast<int>(cli::number_value("--clients", v, 1, 10000));
         }},
        {"--url", "URL", "the server (default: http://127.0.0.1:8080)",
         [&](const std::string& v) { args.url = cli::text_value("--url", v); }},
        {"--recordings", "DIR", "the folder of recordings to send (default: .)",
         [&](const std::string& v) { args.recordings = cli::text_value("--recordings", v); }},
        {"--most", "N", "send at most N of them (default: all)",
         [&](const std::string& v) {
             args.most = static_cast<long>(cli::number_value("--most", v, 1, 1e9));
         }},
    };
}

// The recordings in name order, read before the clock starts.
std::vector<std::string> read_recordings(const std::filesystem::path& folder, long most) {
    std::vector<std::filesystem::path> paths;
    for (const auto& item : std::filesystem::directory_iterator(folder))
        if (item.path().extension() == ".rec") paths.push_back(item.path());
    std::sort(paths.begin(), paths.end());
    if (most > 0 && static_cast<long>(paths.size()) > most) paths.resize(most);
    std::vector<std::string> bodies;
    for (const auto& path : paths) {
        std::ifstream file(path, std::ios::binary);
        bodies.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return bodies;
}

// What one request gave: its HTTP status, or the client's reason (such as
// "Read") when no answer came.
struct Sent {
    std::string status;
    double latency_ms = 0;
};

class Load {
public:
    Load(const Arguments& args, const std::vector<std::string>& bodies)
        : args_(args), bodies_(bodies), sent_(bodies.size()), start_(args.clients + 1) {}

    // The wall time from the clients' start to the last answer.
    double run_s() {
        std::vector<std::thread> clients;
        for (int i = 0; i < args_.clients; ++i) clients.emplace_back([this] { send_in_turn(); });
        start_.arrive_and_wait();
        const Clock::time_point began = Clock::now();
        for (std::thread& client : clients) client.join();
        return std::chrono::duration<double>(Clock::now() - began).count();
    }
    const std::vector<Sent>& sent() const { return sent_; }

private:
    void send_in_turn() {
        httplib::Client client(args_.url);
        client.set_keep_alive(true);
        client.set_tcp_nodelay(true);
        client.set_connection_timeout(10, 0);
        client.set_read_timeout(120, 0);
        client.set_write_timeout(10, 0);
        start_.arrive_and_wait();
        for (std::size_t i; (i = next_.fetch_add(1)) < bodies_.size();) {
            const Clock::time_point sent_at = Clock::now();
            const httplib::Result answer =
                client.Post("/api/games", bodies_[i], "application/octet-stream");
            sent_[i].latency_ms =
                std::chrono::duration<double, std::milli>(Clock::now() - sent_at).count();
            sent_[i].status =
                answer ? std::to_string(answer->status) : httplib::to_string(answer.error());
        }
    }

    const Arguments& args_;
    const std::vector<std::string>& bodies_;
    std::vector<Sent> sent_;
    std::atomic<std::size_t> next_{0};
    std::latch start_;
};

// The nearest-rank percentile of sorted values.
double percentile(const std::vector<double>& sorted, double share) {
    if (sorted.empty()) return 0;
    const auto rank =
        static_cast<std::size_t>(share * static_cast<double>(sorted.size()) + 0.999999);
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

std::string summary_json(const Arguments& args, const std::vector<Sent>& sent, double wall_s,
                         const std::map<std::string, long>& statuses) {
    std::vector<double> latencies_ms;
    for (const Sent& one : sent) latencies_ms.push_back(one.latency_ms);
    std::sort(latencies_ms.begin(), latencies_ms.end());
    std::ostringstream json;
    json.precision(4);
    json << std::fixed << "{\"submissions\": " << sent.size() << ", \"clients\": " << args.clients
         << ", \"statuses\": {";
    for (auto it = statuses.begin(); it != statuses.end(); ++it)
        json << (it == statuses.begin() ? "" : ", ") << '"' << it->first << "\": " << it->second;
    json << "}, \"wall_s\": " << wall_s
         << ", \"per_second\": " << static_cast<double>(sent.size()) / wall_s
         << ", \"p50_ms\": " << percentile(latencies_ms, 0.50)
         << ", \"p99_ms\": " << percentile(latencies_ms, 0.99)
         << ", \"max_ms\": " << (latencies_ms.empty() ? 0 : latencies_ms.back()) << "}";
    return json.str();
}

}  // namespace

int main(int argc, char** argv) {
    Arguments args;
    cli::parse_or_exit(program, options_for(args), argc, argv);
    const std::vector<std::string> bodies = read_recordings(args.recordings, args.most);
    if (bodies.empty()) {
        std::fprintf(stderr, "scores_load: no recordings (*.rec) in %s\n", args.recordings.c_str());
        return 1;
    }
    Load load(args, bodies);
    const double wall_s = load.run_s();
    std::map<std::string, long> statuses;
    for (const Sent& one : load.sent()) ++statuses[one.status];
    std::printf("%s\n", summary_json(args, load.sent(), wall_s, statuses).c_str());
    const long created = statuses.count("201") ? statuses.at("201") : 0;
    if (created == static_cast<long>(bodies.size())) return 0;
    std::fprintf(stderr,
                 "scores_load: %ld of %zu submissions were not answered 201 (a word for a "
                 "status: no answer, and why)\n",
                 static_cast<long>(bodies.size()) - created, bodies.size());
    return 1;
}
