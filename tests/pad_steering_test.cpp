/*
 * Plays scripted pad moves against simulated time and compares the keys typed with an expected
 * list. For steering, each move is applied at its own time, the arrows due are collected with the
 * time of the look, and the result is one string such as "L0 L660". No real clock is involved, so
 * the times are exact. For buttons, the key expected depends on what the game awaits and on
 * whether the button was let go since its last press.
 */
#include "backends/window/cores/pad_steering.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace updrift {
namespace {

// What the player does to the pad, at a moment.
enum class Control { dpad_left, dpad_right, stick, focus_lost };
struct Move {
    double at_ms;
    Control control;
    // Negative axis values are left, positive ones right; focus_lost ignores the value.
    int value;  // held (1) or not (0) for the D-pad, the axis for the stick
};

struct SteeringCase {
    const char* name;
    // Must be in order of time: typed_keys walks the list once by index, so a move placed behind a
    // later one would be applied late.
    std::vector<Move> moves;
    // The end itself is still looked at: the case that crosses from left to right ends at 800 and
    // expects R800.
    double end_ms;
    double look_every_ms;  // how often the window looks for keys due
    KeyRepeat repeat;
    const char* typed;  // "L0 L660": the arrows typed and when
};

// The suites in this file pass no name generator, so their tests are numbered; printing the name
// tells which case failed.
std::ostream& operator<<(std::ostream& out, const SteeringCase& c) { return out << c.name; }

void apply(PadSteering& steering, const Move& move) {
    switch (move.control) {
    case Control::dpad_left: steering.set_dpad(PadSide::left, move.value != 0, move.at_ms); break;
    case Control::dpad_right: steering.set_dpad(PadSide::right, move.value != 0, move.at_ms); break;
    // The cases bracket two thresholds: -16384 presses and -16000 does not; once held, -11000
    // still holds while 10000 lets go. So the swings between -11000 and -17000 are one press, and
    // 15000 after the release at 10000 types nothing.
    case Control::stick: steering.set_stick(move.value, move.at_ms); break;
    // Has to clear both controls. In the focus case the D-pad and the stick both hold left; after
    // the loss at 100, the stick's -32000 at 300 counts as a new press and types L300, then L960.
    case Control::focus_lost: steering.release_all(); break;
    }
}

// The window looks at every move, as it does at each of the pad's events,
// and every look_every_ms between them.
std::string typed_keys(const SteeringCase& c) {
    PadSteering steering(c.repeat);
    std::string typed;
    // Each key is stamped with the time of the look, not the time it fell due.
    const auto look = [&](double now_ms) {
        // Asks until nothing is due, so a burst would show. With looks every 100 ms, the repeats
        // for 660 and 700 have both come due at 700, yet only one R700 is expected: key_due must
        // drop missed repeats instead of catching up.
        for (auto key = steering.key_due(now_ms); !key.empty(); key = steering.key_due(now_ms)) {
            if (!typed.empty()) typed += ' ';
            // Any other key becomes '?', which no expected string contains.
            typed += key == left_arrow_key ? 'L' : key == right_arrow_key ? 'R' : '?';
            typed += std::to_string(std::lround(now_ms));
        }
    };
    std::size_t next_move = 0;
    for (double now_ms = 0; now_ms <= c.end_ms; now_ms += c.look_every_ms) {
        // Moves go before the step's own look, so a release wins over a repeat due at the same
        // moment: with quick, keys come at 10, 260, 290 and 320, and the release at 350 stops the
        // next.
        while (next_move < c.moves.size() && c.moves[next_move].at_ms <= now_ms) {
            apply(steering, c.moves[next_move]);
            // Uses the move's time, not now_ms: with 100 ms steps, the release at 950 is applied
            // during the step for 1000.
            look(c.moves[next_move].at_ms);
            ++next_move;
        }
        look(now_ms);
    }
    return typed;
}

class PadSteeringCase : public ::testing::TestWithParam<SteeringCase> {};

// A second control on the same side neither types nor restarts the delay: the D-pad at 0 and the
// stick at 100 give R660, not R760. With opposite sides the later press steers, and letting it go
// at 400 types the side still held at once, as L400.
TEST_P(PadSteeringCase, TypesTheArrowsAHeldKeyWould) {
    EXPECT_EQ(typed_keys(GetParam()), GetParam().typed);
}

// The expected times rely on KeyRepeat's defaults being a delay of 660 ms and then 40 ms between
// repeats; changing those breaks the cases.
constexpr KeyRepeat x_default{};
constexpr KeyRepeat quick{true, 250, 30};
// Has the same delay and interval as the default, so only the flag can stop the repeats: held for
// 2000 ms, the key is typed once.
constexpr KeyRepeat no_repeat{false, 660, 40};

// A change of side starts a new delay. When the stick jumps from -30000 to 30000 at 100, R100
// comes at once and the repeats at 100 + 660 = 760 and at 800.
INSTANTIATE_TEST_SUITE_P(
    Moves, PadSteeringCase,
    ::testing::Values(SteeringCase{"DpadTapped",
                                   {{0, Control::dpad_right, 1}, {100, Control::dpad_right, 0}},
                                   1000,
                                   1,
                                   x_default,
                                   "R0"},
                      SteeringCase{"DpadHeldRepeatsAfterTheDelayAtTheRate",
                                   {{0, Control::dpad_left, 1}, {800, Control::dpad_left, 0}},
                                   1000,
                                   1,
                                   x_default,
                                   "L0 L660 L700 L740 L780"},
                      SteeringCase{"TheKeyboardsOwnRepeat",
                                   {{10, Control::dpad_right, 1}, {350, Control::dpad_right, 0}},
                                   1000,
                                   1,
                                   quick,
                                   "R10 R260 R290 R320"},
                      SteeringCase{"NoRepeatWhenTheKeyboardHasNone",
                                   {{0, Control::dpad_left, 1}, {2000, Control::dpad_left, 0}},
                                   3000,
                                   1,
                                   no_repeat,
                                   "L0"},
                      SteeringCase{"DpadPressedAgain",
                                   {{0, Control::dpad_left, 1},
                                    {50, Control::dpad_left, 0},
                                    {120, Control::dpad_left, 1},
                                    {170, Control::dpad_left, 0}},
                                   1000,
                                   1,
                                   x_default,
                                   "L0 L120"},
                      SteeringCase{"StickHeldWithinItsHysteresis",
                                   {{0, Control::stick, 20000},
                                    {50, Control::stick, 12000},
                                    {100, Control::stick, 10000},
                                    {200, Control::stick, 15000}},
                                   1000,
                                   1,
                                   x_default,
                                   "R0"},
                      SteeringCase{"StickHoveringAtTheThresholdIsOnePress",
                                   {{0, Control::stick, -16384},
                                    {10, Control::stick, -14000},
                                    {20, Control::stick, -16500},
                                    {30, Control::stick, -11000},
                                    {40, Control::stick, -17000},
                                    {300, Control::stick, 0}},
                                   1000,
                                   1,
                                   x_default,
                                   "L0"},
                      SteeringCase{"StickWithinTheDeadZone",
                                   {{0, Control::stick, 9000}, {100, Control::stick, -16000}},
                                   1000,
                                   1,
                                   x_default,
                                   ""},
                      SteeringCase{"StickAcrossFromLeftToRight",
                                   {{0, Control::stick, -30000}, {100, Control::stick, 30000}},
                                   800,
                                   1,
                                   x_default,
                                   "L0 R100 R760 R800"},
                      SteeringCase{"TheSidePressedLastSteers",
                                   {{0, Control::dpad_left, 1},
                                    {300, Control::stick, 32767},
                                    {400, Control::stick, 0},
                                    {450, Control::dpad_left, 0}},
                                   1000,
                                   1,
                                   x_default,
                                   "L0 R300 L400"},
                      SteeringCase{"OneControlLetGoWhileTheOtherHoldsTheSameSide",
                                   {{0, Control::dpad_right, 1},
                                    {100, Control::stick, 25000},
                                    {500, Control::dpad_right, 0},
                                    {720, Control::stick, 0}},
                                   1000,
                                   1,
                                   x_default,
                                   "R0 R660 R700"},
                      SteeringCase{"ALateLookTypesOneKeyNotABurst",
                                   {{0, Control::dpad_right, 1}, {950, Control::dpad_right, 0}},
                                   1000,
                                   100,
                                   x_default,
                                   "R0 R700 R800 R900"},
                      SteeringCase{"FocusLostWhileHeldThenTheStickAgain",
                                   {{0, Control::dpad_left, 1},
                                    {30, Control::stick, -32768},
                                    {100, Control::focus_lost, 0},
                                    {300, Control::stick, -32000}},
                                   980,
                                   1,
                                   x_default,
                                   "L0 L300 L960"}));

TEST(PadSteering, NothingFallsDueOnceLetGo) {
    PadSteering steering;
    steering.set_stick(-32768, 0);
    EXPECT_EQ(steering.held(), PadSide::left);
    // The press's own key has to be taken first; the next one is then due at 0 + 660.
    EXPECT_EQ(steering.key_due(0), left_arrow_key);
    EXPECT_EQ(steering.next_key_ms(), 660);
    steering.release_all();
    EXPECT_EQ(steering.held(), PadSide::none);
    EXPECT_EQ(steering.next_key_ms(), PadSteering::never_ms);
}

// A button's press against what the game awaits; each case presses in turn.
struct ButtonPress {
    PadButton button;
    bool press;  // false: the button is let go
    Awaited awaited;
    const char* typed;
};

struct ButtonsCase {
    const char* name;
    std::vector<ButtonPress> presses;
};

std::ostream& operator<<(std::ostream& out, const ButtonsCase& c) { return out << c.name; }

class PadButtonsCase : public ::testing::TestWithParam<ButtonsCase> {};

TEST_P(PadButtonsCase, TypeOncePerPress) {
    // One object serves the whole case because it remembers which buttons are down. Start pressed
    // twice without a release types only once, though the game awaits something else by then; east
    // still types "2" while start is down, so each button is tracked by itself.
    PadButtons buttons;
    for (const ButtonPress& press : GetParam().presses) {
        if (!press.press) {
            buttons.released(press.button);
            continue;
        }
        EXPECT_EQ(buttons.pressed(press.button, press.awaited), press.typed);
    }
}

// The same button gives different keys: east is "2" in the menu, "n" at play again and a backspace
// in a name. A press with no key for the moment, such as south while steering, types nothing.
INSTANTIATE_TEST_SUITE_P(
    Presses, PadButtonsCase,
    ::testing::Values(ButtonsCase{"ARoundFromTheTitleToPlayAgain",
                                  {{PadButton::south, true, Awaited::any_key, "\r"},
                                   {PadButton::south, false, Awaited::any_key, ""},
                                   {PadButton::south, true, Awaited::menu_choice, "1"},
                                   {PadButton::south, false, Awaited::menu_choice, ""},
                                   {PadButton::north, true, Awaited::difficulty, "4"},
                                   {PadButton::north, false, Awaited::difficulty, ""},
                                   {PadButton::south, true, Awaited::steering, ""},
                                   {PadButton::south, false, Awaited::steering, ""},
                                   {PadButton::east, true, Awaited::play_again, "n"}}},
                      ButtonsCase{"HeldDownTypesNothingMore",
                                  {{PadButton::start, true, Awaited::any_key, "\r"},
                                   {PadButton::start, true, Awaited::menu_choice, ""},
                                   {PadButton::east, true, Awaited::menu_choice, "2"},
                                   {PadButton::start, false, Awaited::menu_choice, ""},
                                   {PadButton::start, true, Awaited::play_again, "y"}}},
                      ButtonsCase{"ButtonsBeyondTheOfferedKeys",
                                  {{PadButton::right_shoulder, true, Awaited::difficulty, "5"},
                                   {PadButton::north, true, Awaited::play_again, ""},
                                   {PadButton::west, true, Awaited::typed_name, ""},
                                   {PadButton::east, true, Awaited::typed_name, "\b"}}}));

}  // namespace
}  // namespace updrift
