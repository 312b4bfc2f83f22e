// A submission from its body to its answer, without HTTP: each refusal with
// its status and reason and nothing stored, and a game stored once.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>

#include "backends/headless/cores/recording_file.h"
#include "host/recording.h"
#include "scores/storage.h"
#include "scores/submission.h"

namespace updrift::scores {
namespace {

// A recording with the game's own pictures and record, its keys after the header.
std::string recording_of(const std::string& keys) {
    // EXPECT_TRUE is used here because the ASSERT_ macros return without a value, which a function
    // giving back a string cannot do. A failed read is thus reported, and the text is still built.
    headless::RecordingHeader header;
    std::string error;
    EXPECT_TRUE(headless::picture_digests_in(UPDRIFT_GAME_DIR, header.picture_digests, error));
    EXPECT_TRUE(headless::read_record_file(std::string(UPDRIFT_GAME_DIR) + "/dats.qel",
                                           header.record, error));
    // The clock line is written by hand, since header_lines_after_clock gives just the lines that
    // come after it. The order is version line, clock, rest of the header, keys.
    std::string text = std::string(recording_version_line) + "\nclock 1000\n";
    for (const std::string& line : headless::header_lines_after_clock(header)) text += line + "\n";
    return text + keys;
}
// Enough keys to finish one round: the tests below expect a single stored entry from them. With
// the first line alone, as in the case "no_round", no round is finished.
const std::string one_round_keys = "0 a\n100 1\n200 3\n";

struct SubmitCase {
    const char* what;
    std::string body;
    std::optional<std::string> name;
    // A 0 in either brings out its refusal with a single call: per_minute 0 turns away the first
    // submission with 429, most_queued 0 turns away the first replay with 503.
    int per_minute, most_queued;
    int status;
    std::string reason;  // "" for a game stored
};
std::ostream& operator<<(std::ostream& out, const SubmitCase& c) { return out << c.what; }

class Submissions : public testing::TestWithParam<SubmitCase> {};

TEST_P(Submissions, AnswerWithTheirStatusAndStoreOnlyAGame) {
    const SubmitCase& c = GetParam();
    // Storage, gate and rate limit are made anew for each case, so the count of entries below can
    // come from this submission alone.
    const std::unique_ptr<Storage> storage = open_storage(":memory:");
    ReplayGate replays(c.most_queued);
    RateLimit rate(c.per_minute);
    const Submission submission{c.body, c.name, "192.0.2.1"};
    const SubmitAnswer answer = submit_recording(*storage, replays, rate, submission, {},
                                                 {UPDRIFT_GAME_DIR}, 1'700'000'000);
    EXPECT_EQ(answer.status, c.status) << answer.json;
    const nlohmann::json body = nlohmann::json::parse(answer.json);
    // An answer without an "error" key reads as "", which is also the reason given for a stored
    // game, so one comparison serves both outcomes.
    EXPECT_EQ(body.value("error", ""), c.reason);
    EXPECT_EQ(storage->best(0, 100).size(), c.reason.empty() ? 1u : 0u);
    EXPECT_EQ(answer.headers.size(), c.status == 503 ? 1u : 0u);
    if (c.status == 503) {
        EXPECT_EQ(answer.headers[0], std::make_pair(std::string("Retry-After"), std::string("5")));
    }
}

// The sent cases differ from "stored" in what brings the refusal. "too_long" is 256 * 1024 + 1 =
// 262145 bytes, one over the limit. The bytes of "bad_name" number 5, well within 11, so it is the
// two bytes outside ASCII that are refused and not the length.
INSTANTIATE_TEST_SUITE_P(
    Refusals, Submissions,
    testing::Values(
        SubmitCase{"stored", recording_of(one_round_keys), "Bob", 10, 1, 201, ""},
        SubmitCase{"too_long", std::string(256 * 1024 + 1, 'x'), std::nullopt, 10, 1, 413,
                   "a recording is at most 262144 bytes"},
        SubmitCase{"bad_name", recording_of(one_round_keys), "caf\xc3\xa9", 10, 1, 400,
                   "a name is at most 11 characters of printable ASCII"},
        SubmitCase{"past_the_rate", recording_of(one_round_keys), std::nullopt, 0, 1, 429,
                   "too many submissions from this address; wait a minute"},
        SubmitCase{"empty", "", std::nullopt, 10, 1, 422, "the body holds no recording"},
        SubmitCase{"replays_full", recording_of(one_round_keys), std::nullopt, 10, 0, 503,
                   "too many replays waiting; try again shortly"},
        SubmitCase{
            "garbage", "no recording at all\n", std::nullopt, 10, 1, 422,
            "not a recording: it starts with neither 'updrift-recording 1' nor a clock line"},
        SubmitCase{"no_round", recording_of("0 a\n"), std::nullopt, 10, 1, 422,
                   "the recording finishes no round"}),
    [](const testing::TestParamInfo<SubmitCase>& info) { return std::string(info.param.what); });

// The same recording comes twice, under another name and at a later time. The second answer must
// be 200 instead of 201 with the very same JSON, so neither the new name nor the new time makes it
// a new game. The rate of 10 leaves room for both calls.
TEST(Submission, SentAgainIsAnsweredWithTheEntriesStoredFirst) {
    const std::unique_ptr<Storage> storage = open_storage(":memory:");
    ReplayGate replays(1);
    RateLimit rate(10);
    const std::string recording = recording_of(one_round_keys);
    const SubmitAnswer first = submit_recording(*storage, replays, rate, {recording, "Bob", "a"},
                                                {}, {UPDRIFT_GAME_DIR}, 100);
    const SubmitAnswer again = submit_recording(*storage, replays, rate, {recording, "Eve", "a"},
                                                {}, {UPDRIFT_GAME_DIR}, 200);
    EXPECT_EQ(first.status, 201);
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.json, first.json);
    EXPECT_EQ(nlohmann::json::parse(first.json)["entries"][0]["name"], "Bob");
}

}  // namespace
}  // namespace updrift::scores
