// Recordings of play on a real-time back end, replayed by the headless runner.
// A typist hands keys over the way a window does, at any poll or wait; the
// session is recorded, replayed from the recording alone, and must come out
// the same event for event, at the same times on the game's clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <random>

#include "backends/headless/cores/recording_file.h"
#include "host/key_transit.h"
#include "host/recording.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "test_support.h"

namespace updrift {
namespace {

using testing::install_game_files;
using testing::left_arrow;
using testing::read_file;
using testing::right_arrow;
using testing::run_headless;
using testing::ScratchDir;

// A key the typist hands over after so many looks for keys since the last one.
struct Typed {
    int after_looks;
    std::string key;
};

struct Plan {
    std::string name;
    std::vector<Typed> keys;
};

std::ostream& operator<<(std::ostream& out, const Plan& plan) { return out << plan.name; }

struct Session {
    ProgramExit end;
    std::vector<std::string> trace;
    std::vector<std::string> recording;
    std::string high_score_file;
    std::vector<std::uint8_t> screen;
};

Session play_at_a_window(const Plan& plan, const std::function<void()>& body = program_start) {
    MemoryLineSink recording;
    std::size_t next = 0;
    int looks = 0;
    headless::Options options;
    options.clock_seconds = 45296.789;
    options.typist = [&] {
        for (; next < plan.keys.size() && looks >= plan.keys[next].after_looks; ++next) {
            key_arrived(plan.keys[next].key);
            looks = 0;
        }
        ++looks;
        return next < plan.keys.size();
    };
    headless::RecordingHeader header;
    std::string error;
    EXPECT_TRUE(headless::picture_digests_in(".", header.picture_digests, error)) << error;
    EXPECT_TRUE(headless::read_record_file("dats.qel", header.record, error)) << error;
    const ProgramExit end = run_headless(
        [&] {
            start_recording(&recording, headless::header_lines_after_clock(header));
            body();
        },
        options);
    start_recording(nullptr);
    return {end,
            headless::trace_lines(),
            recording.lines,
            read_file("dats.qel"),
            {display.pixels.begin(), display.pixels.end()}};
}

Session replay(const std::vector<std::string>& recording,
               const std::function<void()>& body = program_start) {
    std::string script;
    for (const std::string& line : recording) script += line + "\n";
    headless::Options options;
    headless::Recording parsed;
    std::string error;
    EXPECT_TRUE(headless::parse_recording(script, parsed, error)) << error;
    EXPECT_EQ(parsed.header.clock_seconds, 45296.789);
    options.clock_seconds = parsed.header.clock_seconds;
    options.keys = parsed.keys;
    const ProgramExit end = run_headless(body, options);
    return {end,
            headless::trace_lines(),
            {},
            read_file("dats.qel"),
            {display.pixels.begin(), display.pixels.end()}};
}

// A whole session: the title, the menu, a round, perhaps a name, play again,
// another round, no more; with arrows at random moments and bursts of keys
// that overfill the queue.
Plan random_session(unsigned seed) {
    std::mt19937 rng(seed);
    auto gap = [&](int most) { return static_cast<int>(rng() % static_cast<unsigned>(most + 1)); };
    Plan plan{"random session " + std::to_string(seed), {}};
    auto type = [&](int most_gap, const std::string& key) {
        plan.keys.push_back({gap(most_gap), key});
    };
    auto round = [&] {
        type(60, std::to_string(1 + rng() % 5));
        for (int i = 0, n = gap(120); i < n; ++i)
            type(i % 17 == 16 ? 0 : 40, rng() % 2 ? left_arrow : right_arrow);
        for (const char c : std::string("Ada\r")) type(300, std::string(1, c));
    };
    type(3, "a");
    type(3, "1");
    round();
    type(400, "y");
    round();
    type(400, "n");
    return plan;
}

class Replay : public ::testing::TestWithParam<Plan> {
protected:
    void SetUp() override { install_game_files(); }
    ScratchDir dir_;
};

TEST_P(Replay, GivesTheSameSessionAtTheSameTimes) {
    const Session played = play_at_a_window(GetParam());
    ASSERT_GE(played.recording.size(), 8u);  // the header, keys
    ASSERT_FALSE(testing::events("key").empty());
    install_game_files();
    // The record the session began with is the one the replay starts from.
    EXPECT_EQ(played.recording[6], "record " + headless::escaped_record(read_file("dats.qel")));
    const Session replayed = replay(played.recording);
    EXPECT_STREQ(replayed.end.reason, played.end.reason);
    EXPECT_EQ(replayed.end.status, played.end.status);
    ASSERT_EQ(replayed.trace.size(), played.trace.size());
    for (std::size_t i = 0; i < played.trace.size(); ++i)
        ASSERT_EQ(replayed.trace[i], played.trace[i]) << "event " << i;
    EXPECT_EQ(replayed.high_score_file, played.high_score_file);
    EXPECT_TRUE(replayed.screen == played.screen);
}

std::vector<Plan> plans() {
    std::vector<Plan> all = {
        // The title's first poll finds nothing; the key comes before the
        // second, at the same moment of the game's clock.
        {"a key between the two polls of a streak", {{1, "a"}, {2, "3"}}},
        {"keys before the game first looks", {{0, "a"}, {0, "2"}, {0, "x"}, {0, "3"}}},
        // Twenty keys while the level question is typed: fifteen wait.
        {"a burst over the queue's fifteen",
         {{0, "a"}, {0, "1"}, {5, "x"}, {0, "x"}, {0, "x"}, {0, "x"}, {0, "x"},   {0, "x"},
          {0, "x"}, {0, "x"}, {0, "x"}, {0, "x"}, {0, "x"}, {0, "x"}, {0, "x"},   {0, "x"},
          {0, "x"}, {0, "x"}, {0, "x"}, {0, "x"}, {0, "x"}, {0, "4"}, {3000, "n"}}},
    };
    for (unsigned seed = 1; seed <= 12; ++seed) all.push_back(random_session(seed));
    return all;
}

INSTANTIATE_TEST_SUITE_P(Sessions, Replay, ::testing::ValuesIn(plans()),
                         [](const ::testing::TestParamInfo<Plan>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

TEST(Recording, KeepsOnlyTheKeysTheQueueTook) {
    ScratchDir dir;
    install_game_files();
    const Plan burst = plans()[2];
    const Session played = play_at_a_window(burst);
    const std::size_t recorded = static_cast<std::size_t>(std::count_if(
        played.recording.begin(), played.recording.end(),
        [](const std::string& line) { return line.find(" x") != std::string::npos; }));
    EXPECT_EQ(recorded, 15u);
}

// A sound that has nothing to wait for leaves the clock where it stood at the
// poll before it: a key typed meanwhile must wait until the clock moves, or
// the replay would hand it to that poll.
TEST(Recording, KeysWaitForTheClockToMove) {
    const auto polls_around_sounds = [] {
        read_key();
        play_tone(425, 1);
        read_key();
        play_tone(0, 1);
        read_key();
    };
    const Session played =
        play_at_a_window({"x at the first poll", {{0, "x"}}}, polls_around_sounds);
    EXPECT_EQ(testing::events("key"), std::vector<std::string>{"key\tx"});
    const Session replayed = replay(played.recording, polls_around_sounds);
    EXPECT_EQ(replayed.trace, played.trace);
}

TEST(Recording, KeyWordsReadBackAsTheSameKeys) {
    for (int code = 0; code < 256; ++code) {
        for (const std::string& key : {std::string(1, static_cast<char>(code)),
                                       std::string{'\0', static_cast<char>(code)}}) {
            std::vector<headless::ScriptedKey> keys;
            std::string error;
            ASSERT_TRUE(headless::parse_key_script("5 " + key_script_word(key), keys, error))
                << code << ": " << error;
            ASSERT_EQ(keys.size(), 1u);
            EXPECT_EQ(keys[0].key, key) << code;
        }
    }
}

}  // namespace
}  // namespace updrift
