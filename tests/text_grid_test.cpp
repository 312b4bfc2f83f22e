/*
 * Checks text on the 40 by 25 grid of 8 x 8 pixel cells, line input and the typing helpers, all
 * without a window. A test either calls headless::start and then the text functions directly, or
 * hands a body to run_headless when keys are scripted or the body may stop. Both paths leave their
 * results in the shared `display` and in the trace, which the checks read through screen_row_text
 * and events. A start has to come before the drawing, since it gives the test a fresh screen,
 * cursor and trace.
 */
#include <gtest/gtest.h>

#include <set>

#include "host/host.h"
#include "platform/platform.h"
#include "test_support.h"
#include "text/text.h"

namespace updrift {
namespace {

using testing::events;
using testing::keys_at;
using testing::run_headless;
using testing::screen_row_text;

TEST(TextGrid, TextTooLongForTheRowStartsOnTheNextOne) {
    headless::start({});
    enter_graphics_mode();
    locate(3, 38);
    // From column 38 only cells 38 to 40 are left, too few for five characters, so the text moves
    // whole to row 4. With false no line end follows, and the cursor rests behind the text at
    // column 6.
    print_text("abcde", false);
    EXPECT_EQ(screen_row_text(4), "abcde");
    EXPECT_EQ(display.cursor_row, 4);
    EXPECT_EQ(display.cursor_column, 6);
    locate(3, 38);
    print_text("abc", true);  // fits exactly: one line end, not two
    EXPECT_EQ(screen_row_text(3), std::string(37, ' ') + "abc");
    EXPECT_EQ(display.cursor_row, 4);
    EXPECT_EQ(display.cursor_column, 1);
    // The trace gives the row and column where the text landed, so the first print shows 4 and 1,
    // not the 3 and 38 that were asked for.
    EXPECT_EQ(events("print"),
              (std::vector<std::string>{"print\t4\t1\tabcde", "print\t3\t38\tabc"}));
}

TEST(TextGrid, TextStandsInBlackCellsInColourFifteen) {
    headless::start({});
    enter_graphics_mode();
    fill_box(0, 0, 319, 199, 77);
    print_at(1, 1, "I", 255);
    // Takes in the cell's top pixel row; the loop adds all 64 pixels, and the set makes the
    // repeats harmless. The 255 passed above must not turn up among them.
    std::set<int> colours(display.pixels.begin(), display.pixels.begin() + 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            colours.insert(display.pixels[static_cast<std::size_t>(y * 320 + x)]);
    EXPECT_EQ(colours, (std::set<int>{0, 15}));
    // Pixel 8 is the first one right of the cell: the black background must not spill past the
    // cell's 8 columns.
    EXPECT_EQ(display.pixels[8], 77);
}

TEST(TextGrid, LineEndOnTheLastRowScrollsTheScreenUp) {
    headless::start({});
    enter_graphics_mode();
    print_at(1, 24, "upper", 255);
    print_at(1, 25, "lower", 255);  // its line end scrolls
    EXPECT_EQ(screen_row_text(23), "upper");
    EXPECT_EQ(screen_row_text(24), "lower");
    EXPECT_EQ(screen_row_text(25), "");
    EXPECT_EQ(display.cursor_row, 25);
    EXPECT_EQ(display.cursor_column, 1);
}

// Every pixel moves up by the 8 rows of a text row, and the bottom text row
// comes in black.
TEST(TextGrid, ScrollingMovesEveryPixelUpOneTextRow) {
    headless::start({});
    enter_graphics_mode();
    // The i / 320 term matters. Eight rows are 2560 pixels, and 2560 * 7 is 70 * 256, so i * 7
    // alone would repeat every 8 rows and a scroll that moved nothing would pass for those rows.
    // With the term, each pixel differs by 8 from the one 8 rows below.
    for (std::size_t i = 0; i < display.pixels.size(); ++i)
        display.pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 320 + 1);
    const auto before = display.pixels;
    locate(25, 1);
    print_text("", true);
    // Rows 0 to 191 must hold what stood 8 rows lower. The bound also keeps i + 8 * 320 inside
    // `before`, at most 63999.
    for (std::size_t i = 0; i < display.pixels.size(); ++i)
        ASSERT_EQ(display.pixels[i], i < 192 * 320 ? before[i + 8 * 320] : 0) << "pixel " << i;
}

TEST(TextGrid, PositionsOutsideTheGridAreRefused) {
    struct Position {
        float column, row;
    };
    // One step past each edge, columns 0 and 41 and rows 0 and 26, and a negative column.
    // Comparing with a one-element list works because each run begins a new trace.
    for (const Position p :
         {Position{0, 1}, Position{41, 1}, Position{1, 0}, Position{1, 26}, Position{-3, 5}}) {
        run_headless([&] { print_at(p.column, p.row, "x", 255); });
        EXPECT_EQ(events("stop"), std::vector<std::string>{"stop\tIllegal function call"})
            << p.column << "," << p.row;
    }
    headless::start({});
    print_at(40, 25, "", 255);  // the last cell is fine; an empty text draws nothing
    EXPECT_TRUE(events("print").empty());
}

TEST(TextGrid, PrintAtMovesTheCursorToTheNextRow) {
    headless::start({});
    enter_graphics_mode();
    print_at(17, 21, "12345", 255);
    EXPECT_EQ(screen_row_text(21), std::string(16, ' ') + "12345");
    EXPECT_EQ(display.cursor_row, 22);
    EXPECT_EQ(display.cursor_column, 1);
}

// One input_line call: `typed` lacks the final Enter, which the test adds, and a "\r" inside it
// enters a line that is refused first.
struct TypedLine {
    const char* typed;
    const char* result;
    int redo_count;
    const char* echoed = nullptr;  // the echo as the trace shows it, when given
};

// The texts the trace shows for the typed characters' echo: every print but
// the prompts and the "Redo from start".
std::string echo_in_trace() {
    std::string echoed;
    for (const std::string& e : events("print")) {
        // Skips the row and column fields. In "print\t4\t1\tabcde" the search from index 6 finds
        // the tab at 7, the next search the one at 9, and the text starts at 10.
        const std::string text = e.substr(e.find('\t', e.find('\t', 6) + 1) + 1);
        if (text != "Name? " && text != "Redo from start") echoed += text;
    }
    return echoed;
}

TEST(InputLine, TakesOneTextItemAndAsksAgainWhenTextIsLeft) {
    // Unquoted text loses the blanks at both ends, quoted text keeps its own, and a comma or
    // anything but blanks after the closing quote causes a redo. The last literal is split because
    // "\x01b" would be read as the single character 0x1B.
    const TypedLine cases[] = {
        {"Jo", "Jo", 0},
        {"  Jo Smith  ", "Jo Smith", 0},
        {"\"Smith, J\"", "Smith, J", 0},
        {"\"  spaced \"  ", "  spaced ", 0},
        {"", "", 0},
        {"Smith, J\rJo", "Jo", 1},
        {"a,\rb", "b", 1},
        {"\"ab\" x\rab", "ab", 1},
        {"abd\bc", "abc", 0},  // Backspace takes back the last character
        // Every character from the blank on, DEL and 128 to 255 too; the
        // trace shows those outside printable ASCII as \xNN.
        {"J\x7f\x80\xe9\xff", "J\x7f\x80\xe9\xff", 0, "J\\x7f\\x80\\xe9\\xff"},
        {" ~", "~", 0, " ~"},
        // The other control keys are the line editor's: Escape, Tab, ^A.
        {"a\x1b\t\x01"
         "b",
         "ab", 0, "ab"},
    };
    for (const TypedLine& c : cases) {
        // A value no case expects, so the empty-line case proves that input_line really returned
        // "".
        std::string got = "unset";
        const std::string typed = std::string(c.typed) + "\r";
        headless::Options options;
        for (const char ch : typed) options.keys.push_back({0, std::string(1, ch)});
        const ProgramExit end = run_headless(
            [&] {
                enter_graphics_mode();
                got = input_line("Name");
            },
            options);
        EXPECT_STREQ(end.reason, "returned") << c.typed;
        EXPECT_EQ(got, c.result) << c.typed;
        std::size_t redo = 0, prompts = 0;
        for (const std::string& e : events("print")) {
            redo += e.find("Redo from start") != std::string::npos;
            prompts += e.find("Name? ") != std::string::npos;
        }
        EXPECT_EQ(redo, static_cast<std::size_t>(c.redo_count)) << c.typed;
        // Each refusal shows the prompt again, so there is one prompt more than there are redos.
        EXPECT_EQ(prompts, redo + 1) << c.typed;
        if (c.echoed) {
            EXPECT_EQ(echo_in_trace(), c.echoed) << c.typed;
        }
    }
}

TEST(InputLine, ShowsThePromptWithAQuestionMarkAndEchoesTyping) {
    headless::Options options;
    options.keys = keys_at({{0, "o"}, {0, "k"}, {0, "\r"}});
    run_headless(
        [] {
            enter_graphics_mode();
            input_line("efx file");
        },
        options);
    EXPECT_EQ(screen_row_text(1), "efx file? ok");
    EXPECT_EQ(display.cursor_row, 2);
    EXPECT_EQ(display.cursor_column, 1);
}

TEST(TextHelpers, TypeOutClicksOncePerCharacter) {
    headless::start({});
    enter_graphics_mode();
    locate(2, 1);
    type_out("playing?");
    EXPECT_EQ(screen_row_text(2), "playing?");
    EXPECT_EQ(display.cursor_row, 3);
    EXPECT_EQ(display.cursor_column, 1);
    const std::vector<std::string> tones = events("tone");
    // Eight characters with two tone events each: the click at 425, then a tone of 0 as the pause.
    ASSERT_EQ(tones.size(), 16u);
    EXPECT_EQ(tones[0], "tone\t425\t1");
    EXPECT_EQ(tones[1], "tone\t0\t0.8");

    headless::start({});
    type_out("");
    EXPECT_TRUE(events("tone").empty());
    // Even an empty text ends its line, taking the cursor from row 1 to row 2.
    EXPECT_EQ(display.cursor_row, 2);
}

TEST(TextHelpers, TypingRunsAtOneCharacterPerClickAndPause) {
    headless::start({});
    enter_graphics_mode();
    type_out("ab");
    // Each trace line starts with its time in milliseconds; std::stod reads that number and stops
    // at the tab.
    const std::vector<std::string>& trace = headless::trace_lines();
    std::vector<double> printed_at;
    for (const std::string& line : trace)
        if (line.find("\tprint\t") != std::string::npos) printed_at.push_back(std::stod(line));
    ASSERT_EQ(printed_at.size(), 2u);
    // The first character appears before any click. The second is due after 32 steps of 2048 /
    // 1193180 s, about 54.93 ms.
    EXPECT_EQ(printed_at[0], 0);
    // The second character waits for the click (33 timer steps) to be all but over.
    EXPECT_NEAR(printed_at[1], 32 * 1000 * 2048 / 1193180.0, 0.001);
}

// An extended key is a zero byte and a scan code, so it is built from a character list; a plain
// literal would end at the zero.
TEST(TextHelpers, WaitKeyTakesAnyKeyIncludingExtendedOnes) {
    for (const std::string& key :
         {std::string("\r"), std::string("\x1b"), std::string(" "), std::string{'\0', 'K'}}) {
        headless::Options options;
        // The "z" comes 10 ms after the awaited key, so a wait_key that took more than one key
        // would show it in the trace.
        options.keys = keys_at({{50, key}, {60, "z"}});
        run_headless([] { wait_key(); }, options);
        EXPECT_EQ(keys_waiting(), 0u);
        EXPECT_EQ(events("key").size(), 1u);  // only the first key was taken
    }
}

}  // namespace
}  // namespace updrift
