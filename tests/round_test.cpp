/*
 * Tests a round at two scales. The first tests set up the global round_state, sprites and screen
 * by hand and call move_player or move_blocks directly. The later ones run the game headless with
 * scripted keys and read frame times, status lines and messages back from the trace. To look at
 * the state in mid-round, a test plays once to learn when a frame comes, then plays the same keys
 * again and stops just before it. Each run overwrites round_state and the trace, so a test must
 * read or copy them before it plays again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>

#include "platform/platform.h"
#include "record/high_score.h"
#include "round/round_parts.h"
#include "shell/shell.h"
#include "test_support.h"

namespace updrift {
namespace {

using testing::events;
using testing::install_game_files;
using testing::left_arrow;
using testing::read_file;
using testing::right_arrow;
using testing::run_headless;
using testing::ScratchDir;
using testing::screen_row_text;
using testing::write_file;

// Indexed by level, 1 to 5; entry 0 only fills the place. The values are floats so that they
// compare equal to round_state.pace.
constexpr float pace_of_level[] = {0, 0.5f, 0.4f, 0.3f, 0.2f, 0.1f};
constexpr int points_of_level[] = {0, 5, 6, 7, 8, 9};

// ---- The player's figure, on a hand-made screen ----

void start_player_test(float x, float y) {
    // Starting the back end afresh lets move_player be called with no program running.
    headless::start({});
    enter_graphics_mode();
    // One solid colour, 7, shows in the pixels where the figure was drawn.
    player_sprite = SpriteBuffer{10, 10, std::vector<std::uint8_t>(100, 7)};
    round_state = RoundState{};
    round_state.player_x = x;
    round_state.player_y = y;
}

void paint_feet_row(int from_column, int to_column, std::uint8_t colour) {
    // The figure is 10 rows high, so the row under its feet is player_y + 10: row 60 for a figure
    // at 50. Both end columns are painted.
    const int row = static_cast<int>(round_state.player_y) + 10;
    for (int x = from_column; x <= to_column; ++x)
        display.pixels[static_cast<std::size_t>(row * 320 + x)] = colour;
}

TEST(Player, PlayAreaEndsAreStrict) {
    struct Place {
        float x, y;
        bool inside;
    };
    // The figure is inside only when x is above 1 and below 309 and y is above 1, so each limit is
    // tried with the value on it and the values beside it.
    for (const Place p : {Place{2, 50, true}, Place{1, 50, false}, Place{0, 50, false},
                          Place{308, 50, true}, Place{309, 50, false}, Place{310, 50, false},
                          Place{100, 2, true}, Place{100, 1, false}}) {
        start_player_test(p.x, p.y);
        EXPECT_EQ(move_player().has_value(), !p.inside) << p.x << "," << p.y;
        if (!p.inside) {
            // A second call gives the same answer, since a figure outside the area stays where it
            // is.
            EXPECT_EQ(*move_player(), RoundEnd::left_play_area);
        }
    }
}

TEST(Player, DangerUnderAnyOfNineColumnsEndsTheRoundFirst) {
    // For a figure at x 100 the scan covers columns 100 to 108. Danger must win even at 108, after
    // eight columns of support; at i = 9 the danger lies in column 109, and the support lifts the
    // figure from 50 to 49.
    for (int i = 0; i <= 9; ++i) {
        start_player_test(100, 50);
        paint_feet_row(100, 109, 20);           // support everywhere ...
        paint_feet_row(100 + i, 100 + i, 255);  // ... and danger under one column
        const std::optional<RoundEnd> end = move_player();
        if (i < 9) {
            EXPECT_EQ(end, RoundEnd::touched_danger) << i;
        } else {
            EXPECT_FALSE(end) << "the tenth column is never scanned";
            EXPECT_EQ(round_state.player_y, 49);
        }
    }
}

TEST(Player, ColoursAboveOneHoldTheFigureUp) {
    struct Ground {
        int from, to;
        std::uint8_t colour;
        float new_y;
    };
    // Colours 0 and 1 let the figure drop a row, 50 to 51; 2 to 254 lift it to 49. A single
    // supporting pixel in column 108, the last one scanned, is enough, while one in column 109
    // does nothing.
    for (const Ground g :
         {Ground{100, 108, 1, 51}, Ground{100, 108, 0, 51}, Ground{108, 108, 2, 49},
          Ground{100, 108, 254, 49}, Ground{109, 109, 2, 51}}) {
        start_player_test(100, 50);
        paint_feet_row(g.from, g.to, g.colour);
        EXPECT_FALSE(move_player());
        EXPECT_EQ(round_state.player_y, g.new_y)
            << int(g.colour) << " at " << g.from << "-" << g.to;
        EXPECT_EQ(display.pixels[static_cast<std::size_t>(g.new_y * 320 + 100)], 7)
            << "drawn at its new row";
    }
}

TEST(Player, ArrowsMoveFivePixelsOneAtATime) {
    start_player_test(5, 50);
    round_state.last_key = left_arrow;
    EXPECT_FALSE(move_player());
    // The area is checked before the move: from 5 the arrow may still take the figure to 0, and
    // only the next call ends the round.
    EXPECT_EQ(round_state.player_x, 0);
    // Column 14 can be covered only by the figure at x 5, and column 0 only by the figure at x 0,
    // so the whole strip shows that it was drawn along the way.
    for (int x = 0; x <= 14; ++x)
        EXPECT_EQ(display.pixels[static_cast<std::size_t>(51 * 320 + x)], 7) << x;
    EXPECT_EQ(move_player(), RoundEnd::left_play_area);

    start_player_test(305, 50);
    round_state.last_key = right_arrow;
    EXPECT_FALSE(move_player());
    EXPECT_EQ(round_state.player_x, 310);
    // At x 310 the ten-pixel figure ends in 319, the last column of the screen.
    EXPECT_EQ(display.pixels[static_cast<std::size_t>(51 * 320 + 319)], 7);
    EXPECT_EQ(move_player(), RoundEnd::left_play_area);

    // An arrow key is two characters, a zero byte and a letter; the letter alone must not steer.
    for (const std::string key : {"K", "M", "", "a"}) {
        start_player_test(100, 50);
        round_state.last_key = key;
        move_player();
        EXPECT_EQ(round_state.player_x, 100) << key;
    }
}

// ---- The blocks ----

void start_block_test(float floor_y) {
    headless::start({});
    enter_graphics_mode();
    // Blocks are colour 9 and the blank is 0, so a wiped block can be told from a drawn one.
    block_sprite = SpriteBuffer{30, 15, std::vector<std::uint8_t>(450, 9)};
    blank_sprite = SpriteBuffer{30, 15, std::vector<std::uint8_t>(450, 0)};
    round_state = RoundState{};
    round_state.floor_y = floor_y;
    for (int i = 0; i < 5; ++i) {
        // Columns 1, 41, 81, 121 and 161 keep the 30-pixel blocks from touching. Row 100 is far
        // from row 1, so a block comes back only if a test moves it there.
        round_state.block_x[i] = static_cast<float>(1 + 40 * i);
        round_state.block_y[i] = 100;
    }
}

TEST(Blocks, DrawRiseAndComeBackAtRandomPlacesInIndexOrder) {
    headless::start({});
    std::vector<float> r;
    // These are the numbers move_blocks will draw: start_block_test starts the back end again, and
    // the random sequence begins anew with it.
    for (int i = 0; i < 4; ++i) r.push_back(random());

    start_block_test(199);
    round_state.block_y[1] = 1;
    round_state.block_y[3] = 1;
    move_blocks();
    EXPECT_EQ(round_state.block_y[0], 99);
    // The block is drawn at its old row, 100, before its row becomes 99.
    EXPECT_EQ(display.pixels[100 * 320 + 1], 9);
    // Blocks 1 and 3 were drawn at row 1 and wiped at once.
    for (int y = 0; y < 15; ++y)
        EXPECT_EQ(display.pixels[static_cast<std::size_t>(y * 320 + 41)], 0) << y;
    // Each returning block takes two numbers, column first and then row, and block 1 goes before
    // block 3. Another order of calls would change every later block of the game.
    EXPECT_EQ(round_state.block_x[1], std::floor(r[0] * 190.0) + 1);
    // The row is counted from floor_y - 50, here 149, so a block returns at row 150 to 179.
    EXPECT_EQ(round_state.block_y[1], 149 + std::floor(r[1] * 30.0) + 1);
    EXPECT_EQ(round_state.block_x[3], std::floor(r[2] * 190.0) + 1);
    EXPECT_EQ(round_state.block_y[3], 149 + std::floor(r[3] * 30.0) + 1);
}

TEST(Blocks, ReturnRowsAboveTheScreenAreRaisedToRowOne) {
    // With the danger line at 10, a returning block would get a row from -39 to -10.
    start_block_test(10);
    round_state.block_y[0] = 1;
    move_blocks();
    EXPECT_EQ(round_state.block_y[0], 1);
    move_blocks();  // drawn at row 1 again and still on the screen
    EXPECT_TRUE(events("stop").empty());
}

// ---- Whole rounds through the game ----

struct Round {
    ProgramExit end;
    std::vector<double> frame_ms;          // when each frame's pause starts
    std::vector<std::string> status_text;  // each frame's status line
};

// From the title: "1" at the menu and the level; later keys as given.
Round play(int level, std::vector<headless::ScriptedKey> later_keys = {}, double until_ms = -1,
           double clock_seconds = 1000, double shortest_frame_ms = 0) {
    headless::Options options;
    options.clock_seconds = clock_seconds;
    options.until_ms = until_ms;
    options.frame_ms = shortest_frame_ms;
    // One key each for the title, the menu and the level question. Keys for the round itself must
    // come later, or the level question reads them.
    options.keys = {{0, "a"}, {1, "1"}, {2, std::to_string(level)}};
    options.keys.insert(options.keys.end(), later_keys.begin(), later_keys.end());
    Round round{run_headless(program_start, options), {}, {}};
    char frame_tone[32];
    // Each frame's pause is a tone of frequency 0 lasting the level's pace. %g shortens the float
    // to the trace's form: 0.4 at level 2, not 0.4000000059.
    std::snprintf(frame_tone, sizeof frame_tone, "\ttone\t0\t%g",
                  static_cast<double>(pace_of_level[level]));
    for (const std::string& line : headless::trace_lines()) {
        // A trace line begins with its time, and stod stops at the tab after it.
        if (line.find(frame_tone) != std::string::npos) round.frame_ms.push_back(std::stod(line));
        // Row 1 also holds the level question, so prints count only once a frame has been seen. A
        // message on row 1 after the round is collected too; only the leading entries are sure to
        // be status lines.
        if (!round.frame_ms.empty() && line.find("\tprint\t1\t") != std::string::npos)
            round.status_text.push_back(line.substr(line.rfind('\t') + 1));
    }
    return round;
}

// A run that ends just before the frame whose pause starts at pause_start_ms
// queues it: a pause is queued one timer step before the last one ends.
double until_before_frame(double pause_start_ms) {
    // About 1.716 ms.
    const double timer_step_ms = 1000 * 2048 / 1193180.0;
    // The extra 0.001 ms keeps the stop clearly on the near side of that moment.
    return pause_start_ms - timer_step_ms - 0.001;
}

// The round state at the end of frame n: the run is stopped while frame n + 1
// waits for frame n's pause.
RoundState state_after_frame(int level, int n) {
    // The first run only supplies the times. frame_ms counts from 0, so entry n belongs to frame n
    // + 1; the second run stops there and leaves frame n's result in round_state.
    const Round whole = play(level);
    EXPECT_GT(whole.frame_ms.size(), static_cast<std::size_t>(n));
    play(level, {}, until_before_frame(whole.frame_ms[static_cast<std::size_t>(n)]));
    return round_state;
}

class RoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        round_state = RoundState{};
        install_game_files();
        // Written after the game files so that this record is the one in force. Tests that answer
        // only the play-again question need a best score their rounds do not beat, or the game
        // would ask for a name.
        write_file("dats.qel", "Best\r\n 100000 \r\n");
    }
    ScratchDir dir_;
};

TEST_F(RoundTest, ScoreAndDangerLineFollowTheLevel) {
    for (int level = 1; level <= 5; ++level) {
        const int p = points_of_level[level];
        // The first frame whose score reaches 300, rounded up: (300 + 4) / 5 = 60 and (300 + 8) /
        // 9 = 34.
        const int second_speed_up = (300 + p - 1) / p;  // frame 60 at level 1, 34 at level 5
        for (const int n : {1, second_speed_up - 1, second_speed_up}) {
            const RoundState s = state_after_frame(level, n);
            EXPECT_EQ(s.score, static_cast<float>(n * p)) << level << " frame " << n;
            // The line starts at 200 and the very first frame lifts it to 199. At level 5, frame
            // 33 scores 297 and leaves it there; frame 34 scores 306, giving row 198 and a next
            // threshold of 600.
            EXPECT_EQ(s.floor_y, 199 - (n * p) / 300) << level << " frame " << n;
            EXPECT_EQ(s.next_threshold, 300 * (1 + (n * p) / 300)) << level << " frame " << n;
            EXPECT_EQ(s.pace, pace_of_level[level]);
        }
    }
    const Round round = play(1);
    ASSERT_GE(round.status_text.size(), 60u);
    EXPECT_EQ(round.status_text[0], " 5");
    EXPECT_EQ(round.status_text[59], " 300");
}

TEST_F(RoundTest, OnlyOneToFiveAnswerTheLevelQuestion) {
    headless::Options options;
    options.keys = {{0, "a"}, {1, "1"}};
    for (const std::string key : {"0", "6", "x", " ", "\r"}) options.keys.push_back({2, key});
    options.keys.push_back({2, left_arrow});
    options.keys.push_back({9000, "2"});
    // Stops after the refused keys but before the "2" at 9000. The second run repeats the same
    // keys and goes on long enough to take it.
    options.until_ms = 8000;
    run_headless(program_start, options);
    EXPECT_EQ(round_state.pace, 0);  // still asking
    EXPECT_EQ(screen_row_text(1), "At what difficulty (1-5) shall you be");
    EXPECT_EQ(screen_row_text(2), "playing?");
    options.until_ms = 12000;
    run_headless(program_start, options);
    EXPECT_EQ(round_state.pace, 0.4f);
}

TEST_F(RoundTest, FramesArePacedByTheLevelsPause) {
    const double step_ms = 1000 * 2048 / 1193180.0;
    // With whole-number division, 11 units give 11 + 5 = 16 steps, about 27.5 ms a frame at level
    // 1; 2 units give 3 steps, about 5.1 ms at level 5.
    const int steps_of_level[] = {0, 16, 13, 10, 6, 3};  // units + units / 2
    for (int level = 1; level <= 5; ++level) {
        const Round round = play(level);
        ASSERT_GT(round.frame_ms.size(), 10u);
        // Starting at 2 leaves out the gap after the first pause, which does not begin in step
        // with the others.
        for (std::size_t k = 2; k < 10; ++k)
            EXPECT_NEAR(round.frame_ms[k] - round.frame_ms[k - 1], steps_of_level[level] * step_ms,
                        0.001)
                << level;
    }
}

// A shortest frame plays the game as a slower PC did: frames never come
// closer than it, a longer pause still sets the pace, and the game itself
// (the scores frame by frame) does not change.
TEST_F(RoundTest, AShortestFrameHoldsFramesApartAsASlowerPcDid) {
    const double step_ms = 1000 * 2048 / 1193180.0;
    const int steps_of_level[] = {0, 16, 13, 10, 6, 3};
    for (const int level : {1, 3, 5}) {
        const Round own_pace = play(level, {}, 8000);
        for (const double shortest_ms : {0.0, 20.0}) {
            const Round round = play(level, {}, 8000, 1000, shortest_ms);
            ASSERT_GT(round.frame_ms.size(), 10u);
            EXPECT_EQ(round.frame_ms.front(), own_pace.frame_ms.front()) << level;
            // A shortest frame of 20 ms leaves level 1 at its own 27.5 ms, but stretches level 3
            // from about 17.2 and level 5 from about 5.1.
            const double expected_ms = std::max(shortest_ms, steps_of_level[level] * step_ms);
            // From the second frame on: the first pause starts when the
            // question's last pause runs out, a timer step after it was queued.
            for (std::size_t k = 2; k < 10; ++k)
                EXPECT_NEAR(round.frame_ms[k] - round.frame_ms[k - 1], expected_ms, 0.001)
                    << level << " at " << shortest_ms << " ms, frame " << k;
            // Both runs stop at 8000 ms, so the slower one shows fewer frames; only those they
            // share are compared.
            const std::size_t frames =
                std::min(round.status_text.size(), own_pace.status_text.size());
            ASSERT_GT(frames, 10u);
            for (std::size_t k = 0; k < frames; ++k)
                ASSERT_EQ(round.status_text[k], own_pace.status_text[k]) << level << " frame " << k;
            if (shortest_ms == 0) {
                // Zero must mean no limit at all, so the times have to match exactly, not just
                // nearly.
                EXPECT_EQ(round.frame_ms, own_pace.frame_ms) << level;
            }
        }
    }
}

TEST_F(RoundTest, StatusLineIsCentredByTheBestScore) {
    // Every two more digits in the best score move the status one column left: 1 digit gives
    // column 19, 3 give 18, 5 give 17 and 7 give 16. Each record here has an empty name line.
    const std::pair<const char*, const char*> cases[] = {{"\r\n 0 \r\n", "print\t1\t19\t 5"},
                                                         {"\r\n 975 \r\n", "print\t1\t18\t 5"},
                                                         {"\r\n 12345 \r\n", "print\t1\t17\t 5"},
                                                         {"\r\n 1234567 \r\n", "print\t1\t16\t 5"}};
    for (const auto& [record, first_status] : cases) {
        write_file("dats.qel", record);
        play(1, {}, 6000);
        const std::vector<std::string> prints = events("print");
        const auto found = std::find_if(prints.begin(), prints.end(), [](const std::string& e) {
            return e.rfind("print\t1\t", 0) == 0 && e.find("\t 5") != std::string::npos;
        });
        ASSERT_NE(found, prints.end()) << record;
        EXPECT_EQ(*found, first_status) << record;
    }
}

// When the first frame of a round at this level begins; keys typed after it
// are not taken by the level question.
double first_frame_ms(int level) { return play(level, {}, 20000).frame_ms.at(0); }

// count arrow presses from at_ms, in batches that fit the keyboard queue.
std::vector<headless::ScriptedKey> arrows(const std::string& key, int count, double at_ms) {
    std::vector<headless::ScriptedKey> keys;
    // The queue holds fifteen keys, so presses 0 to 14 share one moment and press 15 comes 400 ms
    // later. Fifteen frames at level 3 take about 257 ms, which leaves time to empty the queue at
    // levels 3 to 5.
    for (int i = 0; i < count; ++i) keys.push_back({at_ms + 400 * (i / 15), key});
    return keys;
}

std::vector<headless::ScriptedKey> then(std::vector<headless::ScriptedKey> keys, double at_ms,
                                        const std::string& text) {
    // One key per millisecond from at_ms on. The keys are appended, so at_ms should lie after
    // those already in the list.
    for (const char c : text) keys.push_back({at_ms++, std::string(1, c)});  // as fast as one types
    return keys;
}

std::string last_print(std::size_t back = 0) {
    const std::vector<std::string> prints = events("print");
    return prints.at(prints.size() - 1 - back);
}

TEST_F(RoundTest, LeavingThePlayAreaIsADeathWhateverTheScore) {
    write_file("dats.qel", "Best\r\n 0 \r\n");
    // The figure starts at column 110, and 22 presses of 5 pixels bring it to 0. The best score of
    // 0 is already beaten by then, yet the round must end as a death with the file untouched.
    const Round round = play(3, then(arrows(left_arrow, 22, first_frame_ms(3) + 1), 30000, "YNn"));
    EXPECT_EQ(round.end.status, 0);
    EXPECT_STREQ(round.end.reason, "exit");
    EXPECT_EQ(round_state.player_x, 0);
    EXPECT_EQ(read_file("dats.qel"), "Best\r\n 0 \r\n");
    EXPECT_EQ(last_print(1), "print\t2\t1\tYou Died!");
    EXPECT_EQ(last_print(), "print\t3\t1\tDo you want to play again?");
    EXPECT_EQ(events("key").size(), 3u + 22u + 3u);  // "Y" and "N" were read and ignored
}

// Steers right of every block, so that the figure falls onto the danger line.
std::vector<headless::ScriptedKey> fall_onto_danger(int level) {
    // 24 presses take the figure from 110 to 230. A returning block starts at column 190 at most
    // and is 30 wide, so it ends by 219 and cannot hold the figure up.
    return arrows(right_arrow, 24, first_frame_ms(level) + 1);
}

TEST_F(RoundTest, ANewBestOnTheDangerLineIsNamedAndSaved) {
    write_file("dats.qel", "Old\r\n 5 \r\n");
    const Round round =
        play(5, then(then(fall_onto_danger(5), 30000, "A name too long\r"), 31000, "Ann\rn"));
    EXPECT_STREQ(round.end.reason, "exit");
    EXPECT_EQ(round_state.player_x, 230);
    const std::string score = number_text(round_state.score);
    EXPECT_EQ(read_file("dats.qel"), "Ann\r\n" + score + " \r\n");
    EXPECT_EQ(high_score.best_score, round_state.score);
    // In memory only the score is replaced; the new name goes to the file, and best_name keeps the
    // one that was loaded.
    EXPECT_EQ(high_score.best_name, "Old");
    const std::vector<std::string> prints = events("print");
    const auto has = [&](const std::string& e) {
        return std::find(prints.begin(), prints.end(), e) != prints.end();
    };
    EXPECT_TRUE(has("print\t2\t1\tCongratulations! You have a high score!"));
    EXPECT_TRUE(has("print\t3\t1\tYour Name (11 letters max): ? "));
    EXPECT_TRUE(
        has("print\t5\t1\tYour Name (11 letters max): ? "));  // asked again, on the next row
    EXPECT_TRUE(has("print\t1\t1\tCongratulations!"));
    EXPECT_EQ(last_print(), "print\t2\t1\tDo you want to play again?");
}

TEST_F(RoundTest, AScoreEqualToTheBestIsNoNewBest) {
    write_file("dats.qel", "Old\r\n 5 \r\n");
    const auto keys = then(fall_onto_danger(5), 30000, "n");
    // This run only finds out what score these keys give. Played again with that score as the
    // record, they reach exactly the same score.
    play(5, keys);
    const std::string record = "Old\r\n" + number_text(round_state.score) + " \r\n";
    write_file("dats.qel", record);
    EXPECT_STREQ(play(5, keys).end.reason, "exit");
    EXPECT_EQ(read_file("dats.qel"), record);
    EXPECT_EQ(last_print(1), "print\t2\t1\tYou Died!");
}

TEST_F(RoundTest, PlayAgainStartsAFreshRoundWithNewBlocks) {
    // "y" asks for another round and "4" sets its level. No arrows follow, so the second round
    // plays out untouched.
    const auto keys = then(fall_onto_danger(4), 30000, "y4");
    const Round both = play(4, keys);
    ASSERT_STREQ(both.end.reason, "idle");  // at the second round's play-again question
    const std::vector<std::string> loads = events("load");
    EXPECT_EQ(std::count(loads.begin(), loads.end(), "load\tsprites.efx"), 2);
    // The second round's first frame: the first after the second question's answer.
    double second_round_ms = 0;
    // play() has already typed a "4" for the first round, so the loop keeps overwriting the time
    // and ends with the last one.
    for (const std::string& line : headless::trace_lines())
        if (line.find("\tkey\t4") != std::string::npos) second_round_ms = std::stod(line);
    const auto first_of_second = std::find_if(both.frame_ms.begin(), both.frame_ms.end(),
                                              [&](double t) { return t > second_round_ms; });
    ASSERT_NE(first_of_second, both.frame_ms.end());

    // Stopping before a round's first frame shows the state as it was set up, with no score yet.
    play(4, keys, until_before_frame(both.frame_ms[0]));
    const RoundState first_round = round_state;
    play(4, keys, until_before_frame(*first_of_second));
    const RoundState second_round = round_state;
    EXPECT_EQ(second_round.score, 0);
    EXPECT_EQ(second_round.floor_y, 200);
    EXPECT_EQ(second_round.player_x, 110);
    EXPECT_EQ(second_round.player_y, 3);
    EXPECT_FALSE(std::equal(std::begin(first_round.block_x), std::end(first_round.block_x),
                            std::begin(second_round.block_x)));
    // The danger line starts at 200, so blocks are placed at 150 plus 1 to 30.
    for (const float y : second_round.block_y) {
        EXPECT_GE(y, 151);
        EXPECT_LE(y, 180);
    }
}

TEST_F(RoundTest, AThousandRoundsInOneRun) {
    // Each round: the level, then straight off the left edge, then "y".
    headless::Options options;
    options.keys = {{0, "a"}, {1, "1"}};
    double at_ms = 2;
    for (int round = 0; round < 1000; ++round) {
        options.keys.push_back({at_ms, "5"});
        // Time for the level question to finish, so that it does not swallow the arrows.
        at_ms += 4700;
        // A frame at level 5 takes about 5.1 ms, so presses 6 ms apart do not pile up in the
        // queue.
        for (int i = 0; i < 22; ++i) options.keys.push_back({at_ms + 6 * i, left_arrow});
        at_ms += 1000;
        options.keys.push_back({at_ms, "y"});
        at_ms += 1;
    }
    const ProgramExit end = run_headless(program_start, options);
    EXPECT_STREQ(end.reason, "idle");
    const std::vector<std::string> loads = events("load");
    // The thousandth "y" opens one more round, which loads its sprites and then waits for a level
    // that is not typed.
    EXPECT_EQ(std::count(loads.begin(), loads.end(), "load\tsprites.efx"), 1001);
}

// Rounds with random keys at every level, a quarter of them started with the
// danger line high and rising every frame so that blocks come back while it
// is above row 50.
TEST(RoundSoak, RandomKeysAtEveryLevelForAHundredThousandFrames) {
    ScratchDir dir;
    install_game_files();
    // A fixed seed gives the same keys on each run, so a failing round number can be played again.
    std::mt19937 rng(2026);
    const std::string key_choices[] = {left_arrow,  right_arrow, left_arrow,
                                       right_arrow, "x",         std::string{'\0', 'H'}};
    long frames = 0;
    int rounds_past_row_50 = 0;
    for (int round = 0; frames < 100000; ++round) {
        const int level = 1 + round % 5;
        // Rounds 3, 7, 11, 15 and 19 rush at levels 4, 3, 2, 1 and 5: steps of four and five share
        // no factor, so every level gets its turn.
        const bool rush = round % 4 == 3;
        headless::Options options;
        // The body below skips the title and menu, so the level question takes the first key.
        options.keys = {{0, std::to_string(level)}};
        for (double at_ms = 4700; at_ms < 4700 + 20000;
             at_ms += std::uniform_real_distribution<>(1, 60)(rng))
            options.keys.push_back({at_ms, key_choices[rng() % std::size(key_choices)]});
        const ProgramExit end = run_headless(
            [&] {
                seed_random(static_cast<float>(round));
                set_up_round();
                // This must follow set_up_round, which would otherwise put its own starting values
                // over these.
                if (rush) {
                    round_state.floor_y = 60;
                    round_state.score = 60000;
                    // Rows 1, 4, 7, 10 and 13 send the blocks back on different frames, soon after
                    // the start.
                    for (int i = 0; i < 5; ++i)
                        round_state.block_y[i] = static_cast<float>(1 + 3 * i);
                }
                play_frames();
            },
            options);
        // The check must stop the test: a run that ends early may add no frames, and the loop
        // counts on them to finish.
        ASSERT_STREQ(end.reason, "returned") << "round " << round;
        ASSERT_TRUE(events("stop").empty()) << "round " << round;
        frames +=
            static_cast<long>(events("tone").size()) - 90;  // less the question's clicks and pauses
        rounds_past_row_50 += round_state.floor_y < 50;
    }
    // Makes sure that the rushed rounds really brought the line above row 50; without this the
    // soak could pass and never try that case.
    EXPECT_GT(rounds_past_row_50, 10);
}

}  // namespace
}  // namespace updrift
