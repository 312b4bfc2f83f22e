// verify_recording as a score server calls it: its limits, a refusal for
// anything that is no recording, never an exception, and the caller's
// folder as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "backends/headless/cores/recording_file.h"
#include "backends/headless/verify_recording.h"
#include "host/recording.h"
#include "shell/shell.h"
#include "test_support.h"

namespace updrift {
namespace {

// A recording of one round at level 3 with the game's own pictures and
// record, from the header up.
std::string one_round() {
    headless::RecordingHeader header;
    std::string error;
    EXPECT_TRUE(headless::picture_digests_in(UPDRIFT_GAME_DIR, header.picture_digests, error));
    EXPECT_TRUE(headless::read_record_file(std::string(UPDRIFT_GAME_DIR) + "/dats.qel",
                                           header.record, error));
    std::string text = std::string(recording_version_line) + "\nclock 1000\n";
    for (const std::string& line : headless::header_lines_after_clock(header)) text += line + "\n";
    return text + "0 a\n100 1\n200 3\n";
}

// A session of many rounds at level 1, each far under a round's frame
// limit, "y" to play again after each, and a record no round beats.
std::string many_rounds(int rounds) {
    headless::RecordingHeader header;
    std::string error;
    EXPECT_TRUE(headless::picture_digests_in(UPDRIFT_GAME_DIR, header.picture_digests, error));
    header.record = "Nobody\r\n 9999999 \r\n";
    std::string text = std::string(recording_version_line) + "\nclock 1000\n";
    for (const std::string& line : headless::header_lines_after_clock(header)) text += line + "\n";
    text += "0 a\n100 1\n200 1\n";
    for (int i = 1; i < rounds; ++i)
        text += std::to_string(i * 10000) + " y\n" + std::to_string(i * 10000 + 100) + " 1\n";
    return text;
}

struct LimitCase {
    std::string name;
    std::string recording;
    headless::VerifyLimits limits;
    std::string error;  // what the error starts with; "" for a verdict
};

std::ostream& operator<<(std::ostream& out, const LimitCase& c) { return out << c.name; }

headless::VerifyLimits limits_of(std::size_t most_bytes, std::uint64_t most_frames) {
    headless::VerifyLimits limits;
    limits.most_bytes = most_bytes;
    limits.most_frames = most_frames;
    return limits;
}

headless::VerifyLimits limits_in_all(std::uint64_t most_total_frames,
                                     std::uint64_t most_replay_ms) {
    headless::VerifyLimits limits = limits_of(256 * 1024, 100000);
    limits.most_total_frames = most_total_frames;
    limits.most_replay_ms = most_replay_ms;
    return limits;
}

class VerifyLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(VerifyLimits, GiveAVerdictOrARefusal) {
    testing::ScratchDir dir;
    testing::write_file("dats.qel", "Mine\r\n 99 \r\n");
    const std::filesystem::path before = std::filesystem::current_path();
    const headless::VerifyResult result = headless::verify_recording(
        GetParam().recording, GetParam().limits, {UPDRIFT_GAME_DIR}, program_start);
    EXPECT_EQ(result.error.rfind(GetParam().error, 0), 0u) << result.error;
    EXPECT_EQ(result.error.empty(), GetParam().error.empty()) << result.error;
    if (result.error.empty()) {
        ASSERT_EQ(result.rounds.size(), 1u);
        EXPECT_EQ(result.rounds[0].level, 3);
        EXPECT_EQ(result.rounds[0].end, "left_play_area");
    }
    EXPECT_EQ(std::filesystem::current_path(), before);
    EXPECT_EQ(testing::read_file("dats.qel"), "Mine\r\n 99 \r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Server, VerifyLimits,
    ::testing::Values(
        LimitCase{"within_the_limits", one_round(), limits_of(256 * 1024, 100000), ""},
        LimitCase{"too_long", one_round() + std::string(256 * 1024, '#'),
                  limits_of(256 * 1024, 100000), "longer than 262144 bytes"},
        LimitCase{"too_many_frames", one_round(), limits_of(256 * 1024, 50),
                  "a round plays more than 50 frames"},
        LimitCase{"all_its_frames", one_round(), limits_in_all(149, 0), ""},
        LimitCase{"a_frame_past_all", one_round(), limits_in_all(148, 0),
                  "the recording plays more than 148 frames in all"},
        // Thousands of rounds take far longer than a millisecond to replay.
        LimitCase{"past_the_time", many_rounds(2000), limits_in_all(0, 1),
                  "the replay ran past its limit of 1 ms"},
        LimitCase{"no_recording", std::string("\0\xff\n\n", 4), limits_of(256 * 1024, 100),
                  "not a recording"},
        LimitCase{"empty", "", limits_of(256 * 1024, 100), "not a recording"},
        LimitCase{"header_cut_short", one_round().substr(0, one_round().find("picture")),
                  limits_of(256 * 1024, 100),
                  "its header ends after line 2, without its picture lines"}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

// A server's verifier keeps its folder from one replay to the next: each
// recording still starts from its own record, whatever the one before left.
TEST(Verifier, GivesEachRecordingInTurnTheVerdictItGetsAlone) {
    testing::ScratchDir dir;
    testing::write_file("dats.qel", "Mine\r\n 99 \r\n");
    const std::string in_turn[] = {one_round(), many_rounds(3), "garbage\n", one_round(),
                                   many_rounds(2)};
    const headless::VerifyLimits limits = limits_of(256 * 1024, 100000);
    headless::Verifier verifier({UPDRIFT_GAME_DIR});
    for (const std::string& recording : in_turn) {
        const headless::VerifyResult alone =
            headless::verify_recording(recording, limits, {UPDRIFT_GAME_DIR}, program_start);
        const headless::VerifyResult kept = verifier.verify(recording, limits, program_start);
        EXPECT_EQ(kept.error, alone.error);
        EXPECT_EQ(headless::verify_json(kept), headless::verify_json(alone));
    }
    EXPECT_EQ(testing::read_file("dats.qel"), "Mine\r\n 99 \r\n");
}

}  // namespace
}  // namespace updrift
