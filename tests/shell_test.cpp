/*
 * Runs the whole shell on the headless back end with scripted keys and judges it by its trace: the
 * pictures loaded, the texts printed, the stops and the way the program ended. Each test first
 * enters a scratch directory, then copies the game's files into it, and only then changes or
 * removes "dats.qel", because the copying puts a fresh one there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/platform.h"
#include "record/high_score.h"
#include "shell/shell.h"
#include "test_support.h"

namespace updrift {
namespace {

using testing::events;
using testing::install_game_files;
using testing::left_arrow;
using testing::run_headless;
using testing::ScratchDir;
using testing::screen_row_text;
using testing::write_file;

// The time is raised before it is used, so the first key comes at 200 ms, the second at 300 ms,
// and so on.
headless::Options typed(std::vector<std::string> keys) {
    headless::Options options;
    double at_ms = 100;
    for (std::string& key : keys) options.keys.push_back({at_ms += 100, std::move(key)});
    return options;
}

std::vector<std::string> loads() { return events("load"); }

// "a" leaves the title. The next seven keys, from "4" to the left arrow, must do nothing in the
// menu, or the list of loads would differ. Then "2" opens the high score, "x" returns, "2" and
// Enter do the same again, and "3" ends the program.
TEST(Shell, TitleMenuHighScoreAndQuit) {
    ScratchDir dir;
    install_game_files();
    write_file("dats.qel", "JO\r\n 975 \r\n");
    const ProgramExit end = run_headless(
        program_start,
        typed({"a", "4", "q", "Q", " ", "\r", "\x1b", left_arrow, "2", "x", "2", "\r", "3"}));
    EXPECT_EQ(end.status, 0);
    EXPECT_STREQ(end.reason, "exit");
    EXPECT_EQ(loads(),
              (std::vector<std::string>{"load\ttitle.efx", "load\tmain.efx", "load\thigh.efx",
                                        "load\tmain.efx", "load\thigh.efx", "load\tmain.efx"}));
    // The same name and score both times: name from column 21 - 4/2, score " 975" from 20 - 4/2.
    EXPECT_EQ(events("print"),
              (std::vector<std::string>{"print\t14\t20\tJO", "print\t21\t18\t 975",
                                        "print\t14\t20\tJO", "print\t21\t18\t 975"}));
    // The program must leave a screen holding nothing but colour 0 behind.
    EXPECT_TRUE(std::all_of(display.pixels.begin(), display.pixels.end(),
                            [](std::uint8_t p) { return p == 0; }));
}

TEST(Shell, KeysTypedDuringTheTitleWaitInTheQueue) {
    ScratchDir dir;
    install_game_files();
    headless::Options options;
    options.keys = {{0, "x"}, {0, "3"}};  // both typed before the title is shown
    const ProgramExit end = run_headless(program_start, options);
    EXPECT_STREQ(end.reason, "exit");
    EXPECT_EQ(loads().size(), 2u);  // title, then the menu that "3" ends
}

// The half is dropped after the subtraction, not before. Eleven characters give 21 - 5.5 = 15.5,
// so column 15, where halving to 5 first would give 16. The score " 100000" has 7 characters: 20 -
// 3.5 = 16.5, so column 16. Scores of more than seven digits are shown rounded, with an exponent.
TEST(Shell, HighScoreScreenPlacesLongTexts) {
    struct Placement {
        const char* record;
        const char* name_event;
        const char* score_event;
    };
    const Placement cases[] = {
        {"Elevenchars\r\n 12345678 \r\n", "print\t14\t15\tElevenchars",
         "print\t21\t13\t 1.234568E+07"},
        {"\r\n 0 \r\n", nullptr, "print\t21\t19\t 0"},
        {"Abc\r\n 100000 \r\n", "print\t14\t19\tAbc", "print\t21\t16\t 100000"},
    };
    for (const Placement& c : cases) {
        ScratchDir dir;
        install_game_files();
        write_file("dats.qel", c.record);
        run_headless(program_start, typed({"a", "2"}));
        std::vector<std::string> expected;
        // An empty name prints nothing at all, not an empty text, so the score is then the sole
        // event.
        if (c.name_event) expected.push_back(c.name_event);
        expected.push_back(c.score_event);
        EXPECT_EQ(events("print"), expected) << c.record;
    }
}

// The record is needed before the title, so no load is traced. The message is wrapped at 40
// columns: "(dats." ends exactly at the 40th, and "qel)" goes on in the next row.
TEST(Shell, AMissingHighScoreFileStopsBeforeAnyPicture) {
    ScratchDir dir;
    install_game_files();
    std::filesystem::remove("dats.qel");
    const ProgramExit end = run_headless(program_start, typed({"k"}));
    EXPECT_EQ(end.status, 1);
    EXPECT_TRUE(loads().empty());
    EXPECT_EQ(events("stop"), std::vector<std::string>{"stop\tFile not found"});
    EXPECT_EQ(screen_row_text(2), "File not found in open_text_input (dats.");
    EXPECT_EQ(screen_row_text(3), "qel)");
    EXPECT_EQ(screen_row_text(4), "Hit any key to return to system");
}

// A name of 40 characters would start at 21 - 20 = 1. With 41 it comes to 0.5, cut to 0, which is
// no column, and the program stops.
TEST(Shell, ANameTooLongForTheScreenStops) {
    ScratchDir dir;
    install_game_files();
    write_file("dats.qel", std::string(41, 'n') + "\r\n 5 \r\n");
    run_headless(program_start, typed({"a", "2"}));
    EXPECT_EQ(events("stop"), std::vector<std::string>{"stop\tIllegal function call"});
}

}  // namespace
}  // namespace updrift
