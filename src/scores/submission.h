// A submission from its body to its answer: the checks it passes, its
// replay, its entries and their storing. No HTTP in it, so that the server's
// handler is glue and the fuzz target calls the very same steps.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backends/headless/cores/recording_file.h"
#include "backends/headless/verify_recording.h"
#include "scores/storage.h"

namespace updrift::scores {

// The game and its platform layer are one set of globals in the process, so
// one replay plays at a time; the others wait their turn, up to a bound, so
// that a flood of submissions cannot pile up threads and memory.
class ReplayGate {
public:
    explicit ReplayGate(int most) : most_(most) {}
    // nullopt when the queue is full.
    std::optional<headless::VerifyResult> replay(std::string_view recording,
                                                 const headless::VerifyLimits& limits,
                                                 const headless::PicturesDir& pictures);

private:
    const int most_;
    int waiting_ = 0;
    std::mutex count_mutex_, replay_mutex_;
    // Under replay_mutex_: the replays' folder, kept from one to the next.
    std::optional<headless::Verifier> verifier_;
};

// Submissions per client address in the last minute.
class RateLimit {
public:
    explicit RateLimit(int per_minute) : per_minute_(per_minute) {}
    bool allow(const std::string& address);

private:
    void forget_idle(std::chrono::steady_clock::time_point now);
    const int per_minute_;
    std::mutex mutex_;
    std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> times_;
};

struct Submission {
    std::string_view body;                 // the recording
    std::optional<std::string_view> name;  // the name given with it, if any
    std::string client;                    // the address its rate counts against
};

// What the server answers: the status, a JSON body and any headers.
struct SubmitAnswer {
    int status = 0;
    std::string json;
    std::vector<std::pair<std::string, std::string>> headers;
};

// Checks the size (limits.most_bytes), the name and the client's rate,
// replays the recording through replays under limits, and stores the rounds
// it finishes as entries submitted at now_s. Bad input gets a 4xx; a
// database that fails throws, as Storage does.
SubmitAnswer submit_recording(Storage& storage, ReplayGate& replays, RateLimit& rate,
                              const Submission& submission, const headless::VerifyLimits& limits,
                              const headless::PicturesDir& pictures, std::int64_t now_s);

// What makes a finished round the round it is: its session's header and
// every key up to the round's end, digested. The page sends the session so
// far after each round, so a later submission holds the earlier rounds
// again, with the same keys up to their ends: they are known by this key
// and entered once. Two sessions differ in their clock line at least.
std::string round_key(const headless::Recording& recording, double end_ms);

// The JSON bodies the other requests answer with too.
std::string entries_body(const std::vector<Entry>& entries);
std::string error_body(const std::string& reason);

}  // namespace updrift::scores
