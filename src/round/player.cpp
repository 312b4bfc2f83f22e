// The player's figure: play-area test, collisions read off the screen, fall
// or rise, and five one-pixel steps for an arrow key.
#include <string>

#include "platform/platform.h"
#include "round/round_parts.h"

namespace updrift {

namespace {

constexpr int danger = 255;
constexpr int scanned_columns = 9;
// Two characters, a zero and a letter. The braces keep the zero, at which a plain C string would
// end.
const std::string left_arrow{'\0', 'K'};
const std::string right_arrow{'\0', 'M'};

bool in_play_area() {
    const RoundState& s = round_state;
    return s.player_y > 1 && s.player_x > 1 && s.player_x < 309;
}

// The row just under the figure, which capture_figures takes from rows 0 to 9.
int feet_colour(int i) {
    return read_pixel(round_state.player_x + static_cast<float>(i), round_state.player_y + 10);
}

bool touches_danger() {
    for (int i = 0; i < scanned_columns; ++i)
        if (feet_colour(i) == danger) return true;
    return false;
}

// Colours 0 and 1 count as empty ground; anything higher carries the figure.
bool stands_on_something() {
    for (int i = 0; i < scanned_columns; ++i)
        if (feet_colour(i) > 1) return true;
    return false;
}

void step_sideways(float step) {
    RoundState& s = round_state;
    // Drawn at every pixel on the way. The edges are not tested here but at the start of the next
    // move_player.
    for (int i = 0; i < 5; ++i) {
        s.player_x = s.player_x + step;
        draw_sprite(s.player_x, s.player_y, player_sprite);
    }
}

}  // namespace

// Danger is tested before standing, because its colour 255 would also pass as ground. Standing
// moves the figure up 2 and then down 1, so from row 100 it goes to 99, keeping pace with the
// rising blocks; without ground it falls to 101.
std::optional<RoundEnd> move_player() {
    RoundState& s = round_state;
    if (!in_play_area()) return RoundEnd::left_play_area;
    if (touches_danger()) return RoundEnd::touched_danger;
    if (stands_on_something()) s.player_y = s.player_y - 2;
    s.player_y = s.player_y + 1;
    draw_sprite(s.player_x, s.player_y, player_sprite);
    if (s.last_key == left_arrow) step_sideways(-1);
    if (s.last_key == right_arrow) step_sideways(1);
    return std::nullopt;
}

}  // namespace updrift
