/*
 * Checks that the wait the game is in is worked out from the events it reports, and that gamepad
 * buttons turn into the PC keys which suit that wait. One test plays a whole headless run: the
 * sink receives the trace, and the player asks it for the current wait and sends keys back. The
 * table tests run without the game: one feeds a list of events to a fresh tracker and looks at its
 * final state, the other looks up single pairs of wait and button.
 */
#include "host/awaited_keys.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "host/key_transit.h"
#include "shell/shell.h"
#include "test_support.h"

namespace updrift {
namespace {

using testing::install_game_files;
using testing::read_file;
using testing::run_headless;
using testing::ScratchDir;

// A player with only a gamepad: at each new wait, the button for it.
class PadPlayer {
public:
    explicit PadPlayer(const AwaitedKeysSink& sink) : sink_(sink) {}

    bool operator()() {
        const Awaited now = sink_.awaited();
        // Each wait is answered once. Without this, further calls during the same wait would type
        // its key again and count another round as ended.
        if (!seen.empty() && seen.back() == now) return false;
        seen.push_back(now);
        // The letters must arrive before the key of the button below, which finishes the name.
        if (now == Awaited::typed_name) {
            key_arrived("P");
            key_arrived("J");
        }
        // An empty key means that the button types nothing in this wait, as south does while
        // steering.
        const std::string_view key = pc_key_for_pad_button(now, button_for(now));
        if (!key.empty()) key_arrived(std::string(key));
        return false;
    }

    std::vector<Awaited> seen;

private:
    // Has a side effect, so it must run once per new wait: the first play_again gives south, which
    // types "y", and the second gives east, which types "n".
    PadButton button_for(Awaited now) {
        switch (now) {
        case Awaited::difficulty: return PadButton::west;  // level 3
        case Awaited::play_again: return rounds_ended_++ == 0 ? PadButton::south : PadButton::east;
        default: return PadButton::south;
        }
    }
    // A reference, because the sink's state moves on with the trace between calls; the sink must
    // outlive the player.
    const AwaitedKeysSink& sink_;
    int rounds_ended_ = 0;
};

// At this time of day a round at level 3 without keys ends on the danger
// line with a score above the first record's.
TEST(AwaitedKeys, AGamepadAlonePlaysFromTheTitleThroughTwoRounds) {
    ScratchDir dir;
    install_game_files();
    AwaitedKeysSink sink;
    PadPlayer player(sink);
    headless::Options options;
    // 12:34:56.75 as seconds since midnight: 12 * 3600 + 34 * 60 + 56.75. The course of the rounds
    // depends on it, so another value can change the waits expected below.
    options.clock_seconds = 45296.75;
    options.trace = &sink;
    // Passed by reference so that the run fills this very player's list, which is compared
    // afterwards; a copy would leave it empty.
    options.typist = std::ref(player);
    const ProgramExit end = run_headless(program_start, options);

    EXPECT_EQ(end.status, 0);
    EXPECT_STREQ(end.reason, "exit");
    using enum Awaited;
    // "y" starts the next round, which ends with a death: "n".
    EXPECT_EQ(player.seen,
              (std::vector<Awaited>{any_key, menu_choice, difficulty, steering, typed_name,
                                    play_again, difficulty, steering, play_again}));
    EXPECT_EQ(read_file("dats.qel").substr(0, 4), "PJ\r\n");
}

// Events are pairs of kind and text, in the order they happen. A print's text is row, column and
// characters, split by tabs: the name question is 30 characters long from column 1, so the first
// typed letter is echoed at column 31.
struct EventsCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> events;
    Awaited awaited;
};

class AwaitedAfterEvents : public ::testing::TestWithParam<EventsCase> {};

TEST_P(AwaitedAfterEvents, FollowsTheGame) {
    AwaitedKeys keys;
    for (const auto& [kind, text] : GetParam().events) keys.note_event(kind, text);
    EXPECT_EQ(keys.awaited(), GetParam().awaited);
}

// Loading the sprites leads to the level question, so the cases about a round begin with it.
const std::pair<std::string, std::string> sprites{"load", "sprites.efx"};
const std::pair<std::string, std::string> play_again{"print", "3\t1\tDo you want to play again?"};

// The same words can mean different things: the play-again question counts after a death, but
// printed on the high score screen it is just a record's name. Likewise a "D" echoed after the
// name question leaves the name awaited.
INSTANTIATE_TEST_SUITE_P(
    Events, AwaitedAfterEvents,
    ::testing::Values(
        EventsCase{"high_score_screen_with_a_name_like_a_question",
                   {{"load", "high.efx"}, {"print", "14\t8\tDo you want to play again?"}},
                   Awaited::any_key},
        EventsCase{"level_question_ignores_other_keys",
                   {sprites, {"key", "6"}, {"key", "ext:75"}, {"key", "0"}},
                   Awaited::difficulty},
        EventsCase{"level_key_starts_the_round", {sprites, {"key", "5"}}, Awaited::steering},
        EventsCase{"a_long_name_asks_again",
                   {sprites,
                    {"key", "1"},
                    {"print", "3\t1\tYour Name (11 letters max): ? "},
                    {"print", "3\t31\tx"},
                    {"print", "4\t1\tYour Name (11 letters max): ? "}},
                   Awaited::typed_name},
        EventsCase{"a_typed_letter_is_no_question",
                   {sprites,
                    {"key", "1"},
                    {"print", "3\t1\tYour Name (11 letters max): ? "},
                    {"print", "3\t31\tD"}},
                   Awaited::typed_name},
        EventsCase{"death_asks_to_play_again",
                   {sprites, {"key", "2"}, {"print", "2\t1\tYou Died!"}, play_again},
                   Awaited::play_again},
        EventsCase{"the_program_stops", {sprites, {"stop", "File not found"}}, Awaited::nothing}),
    [](const auto& info) { return std::string(info.param.name); });

struct PadCase {
    Awaited awaited;
    PadButton button;
    std::string_view pc_key;
};

// Also makes the test names, through PrintToStringParamName, so it may write only letters, digits
// and underscores, and no two cases may share both wait and button.
std::ostream& operator<<(std::ostream& out, const PadCase& c) {
    return out << awaited_name(c.awaited) << "_button_" << static_cast<int>(c.button);
}

class PadButtons : public ::testing::TestWithParam<PadCase> {};

TEST_P(PadButtons, TypeTheOfferedKeysInTurn) {
    EXPECT_EQ(pc_key_for_pad_button(GetParam().awaited, GetParam().button), GetParam().pc_key);
}

INSTANTIATE_TEST_SUITE_P(Buttons, PadButtons,
                         ::testing::Values(PadCase{Awaited::any_key, PadButton::start, "\r"},
                                           PadCase{Awaited::any_key, PadButton::east, ""},
                                           PadCase{Awaited::menu_choice, PadButton::east, "2"},
                                           PadCase{Awaited::menu_choice, PadButton::west, "3"},
                                           PadCase{Awaited::menu_choice, PadButton::north, ""},
                                           PadCase{Awaited::difficulty, PadButton::north, "4"},
                                           PadCase{Awaited::difficulty, PadButton::right_shoulder,
                                                   "5"},
                                           PadCase{Awaited::steering, PadButton::south, ""},
                                           PadCase{Awaited::typed_name, PadButton::east, "\b"},
                                           PadCase{Awaited::play_again, PadButton::south, "y"},
                                           PadCase{Awaited::play_again, PadButton::east, "n"},
                                           PadCase{Awaited::nothing, PadButton::start, ""}),
                         ::testing::PrintToStringParamName());

}  // namespace
}  // namespace updrift
