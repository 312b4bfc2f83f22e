// libFuzzer target for the score server's submissions: any bytes as a
// request's body, through the steps the server takes (the checks, the
// replay with the game's own pictures, the entries, the store) on an
// in-memory database. An input that starts with "?" gives the name on its
// first line, the body after it. Beyond the sanitizers' checks: the answer
// is never a 5xx, its JSON reads and says why when it refuses; a refused
// submission stores nothing; a stored one is in the table and gives its
// recording back; and sent again it is answered 200 with the same entries.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "backends/headless/cores/sha256.h"
#include "fuzz_support.h"
#include "scores/sqlite_storage.h"
#include "scores/submission.h"

namespace {

using namespace updrift;
using nlohmann::json;

// Small frame limits keep each run short; the wall-clock limit is left
// out, as a run must answer the same however fast it goes.
headless::VerifyLimits fuzz_limits() {
    headless::VerifyLimits limits;
    limits.most_frames = 5'000;
    limits.most_total_frames = 20'000;
    return limits;
}

struct Round {
    scores::Submission submission;
    std::string body, name;
};

Round submission_of(const std::uint8_t* data, std::size_t size) {
    Round round;
    const std::string input(reinterpret_cast<const char*>(data), size);
    round.body = input;
    if (input.starts_with('?')) {
        const std::size_t line_end = input.find('\n');
        round.name =
            input.substr(1, line_end == std::string::npos ? std::string::npos : line_end - 1);
        round.body = line_end == std::string::npos ? "" : input.substr(line_end + 1);
    }
    round.submission.body = round.body;
    if (input.starts_with('?')) round.submission.name = round.name;
    round.submission.client = "192.0.2.1";
    return round;
}

json answer_json(const scores::SubmitAnswer& answer) {
    if (answer.status >= 500) fuzzing::fail("a 5xx for a submission: " + answer.json);
    json body = json::parse(answer.json, nullptr, false);
    if (body.is_discarded()) fuzzing::fail("an answer that is no JSON: " + answer.json);
    const bool known = answer.status == 200 || answer.status == 201 || answer.status == 400 ||
                       answer.status == 413 || answer.status == 422;
    if (!known) fuzzing::fail("an answer of status " + std::to_string(answer.status));
    if (answer.status >= 400 && !(body.contains("error") && body["error"].is_string() &&
                                  !body["error"].get<std::string>().empty()))
        fuzzing::fail("a refusal without a reason");
    return body;
}

void check_entries(const json& body, const std::string& recording) {
    const std::string id = headless::sha256_hex(recording);
    if (body.value("game", "") != id) fuzzing::fail("a game stored under another id");
    const json& entries = body["entries"];
    if (!entries.is_array() || entries.empty()) fuzzing::fail("a game stored without entries");
    int last_round = 0;
    for (const json& entry : entries) {
        const int level = entry.value("level", 0), round = entry.value("round", 0);
        const std::string name = entry.value("name", std::string(1, '\x01'));
        if (entry.value("game", "") != id || level < 1 || level > 5 || round <= last_round)
            fuzzing::fail("an entry that is not one of the game's rounds: " + entry.dump());
        if (name.size() > 11 ||
            name.find_first_not_of(" !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                   "[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~") != std::string::npos)
            fuzzing::fail("an entry's name outside printable ASCII: " + entry.dump());
        last_round = round;
    }
}

void check_stored(scores::Storage& storage, const json& body, const std::string& recording) {
    check_entries(body, recording);
    if (storage.recording(body["game"]) != recording)
        fuzzing::fail("a stored game gives another recording back");
    if (storage.best(0, 100).size() != body["entries"].size())
        fuzzing::fail("the table holds other rows than the game's entries");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::enter_work_folder(true);
    // The replays' own folders go on the same tmpfs.
    ::setenv("TMPDIR", std::filesystem::current_path().c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const headless::PicturesDir pictures{std::filesystem::current_path()};
    static scores::ReplayGate replays(1);
    static scores::RateLimit rate(1 << 30);
    const std::unique_ptr<scores::Storage> storage = scores::open_sqlite_storage(":memory:");
    const Round round = submission_of(data, size);
    const scores::SubmitAnswer first = scores::submit_recording(
        *storage, replays, rate, round.submission, fuzz_limits(), pictures, 1'700'000'000);
    const json body = answer_json(first);
    if (first.status != 201) {
        if (!storage->best(0, 100).empty()) fuzzing::fail("a refused submission stored rows");
        return 0;
    }
    check_stored(*storage, body, round.body);
    const scores::SubmitAnswer again = scores::submit_recording(
        *storage, replays, rate, round.submission, fuzz_limits(), pictures, 1'700'000'001);
    if (again.status != 200 || answer_json(again) != body)
        fuzzing::fail("the same submission again is answered otherwise: " + again.json);
    return 0;
}
