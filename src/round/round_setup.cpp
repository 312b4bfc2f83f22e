// A round: its setup and its frame loop. Rounds follow one another in a loop
// (play again), so a player may play any number of them in one run.
#include <cmath>
#include <string>

#include "picture/picture.h"
#include "platform/platform.h"
#include "record/high_score.h"
#include "round/round_parts.h"
#include "text/text.h"

namespace updrift {

RoundState round_state;
SpriteBuffer player_sprite;
SpriteBuffer block_sprite;
SpriteBuffer blank_sprite;

namespace {

// The same colour that touches_danger looks for under the figure; the two have to stay equal.
constexpr float danger_colour = 255;
constexpr float threshold_step = 300;

struct Level {
    const char* key;
    float pace;
};
constexpr Level levels[] = {{"1", 0.5f}, {"2", 0.4f}, {"3", 0.3f}, {"4", 0.2f}, {"5", 0.1f}};

void place_blocks() {
    RoundState& s = round_state;
    for (float& x : s.block_x) x = block_column(random());
    for (float& y : s.block_y) y = block_row(random());
}

// Cuts the figures out of the screen, so it has to run after load_image and before the screen is
// cleared.
void capture_figures() {
    player_sprite = capture(0, 0, 9, 9);
    block_sprite = capture(10, 0, 39, 14);
    blank_sprite = capture(10, 50, 39, 64);
}

// Keys other than 1 to 5 are ignored and the wait goes on.
float ask_level() {
    type_out("At what difficulty (1-5) shall you be");
    type_out("playing?");
    for (;;) {
        const std::string key = read_key();
        for (const Level& level : levels)
            if (key == level.key) return level.pace;
    }
}

}  // namespace

void set_up_round() {
    RoundState& s = round_state;
    s.score = 0;
    s.player_y = 3;
    s.player_x = 110;
    // Set before place_blocks, since block_row counts from this line.
    s.floor_y = 200;
    s.next_threshold = 0;
    place_blocks();
    reset_palette();
    load_image("sprites");
    capture_figures();
    clear_screen();
    s.pace = ask_level();
    clear_screen();
}

namespace {

// The threshold starts at 0, so the first frame already raises the line, from 200 to 199, and sets
// the next threshold to 300. Returning blocks move up with it through block_row.
void raise_danger_line() {
    RoundState& s = round_state;
    s.next_threshold = s.next_threshold + threshold_step;
    s.floor_y = s.floor_y - 1;
    draw_line(0, s.floor_y, 320, s.floor_y, danger_colour);
}

// The score stands on row 1, centred on the length of the best score's text,
// not on its own: so the column stays put for the whole round, the score
// grows to the right as it gets longer, and each frame's text covers the
// last one's, since the score never falls.
void print_status_line() {
    const double length = static_cast<double>(number_text(high_score.best_score).size());
    const float column = static_cast<float>(std::floor(20 - length / 2));
    print_at(column, 1, number_text(round_state.score), 255);
}

}  // namespace

RoundEnd play_frames() {
    RoundState& s = round_state;
    for (;;) {
        frame_work();
        // Read before move_player, which steers by this key.
        s.last_key = read_key();
        play_tone(0, s.pace);
        // A smaller pace earns more: 0.5 gives 5 points a frame, 0.1 about 9. That is far below
        // threshold_step, so one rise a frame is enough.
        s.score = static_cast<float>((1 - static_cast<double>(s.pace)) * 10 + s.score);
        // Comes before move_player, so the figure is tested against the line just drawn.
        if (s.score >= s.next_threshold) raise_danger_line();
        if (const std::optional<RoundEnd> end = move_player()) return *end;
        move_blocks();
        print_status_line();
    }
}

// For r from 0 up to but not including 1 this gives whole columns 1 to 190; 0.5 gives 96.
float block_column(float r) {
    return static_cast<float>(std::floor(static_cast<double>(r) * 190) + 1);
}

// A whole row 49 to 20 above the danger line: with the line at 200, rows 151 to 180, and 166 for r
// = 0.5.
float block_row(float r) {
    return static_cast<float>((static_cast<double>(round_state.floor_y) - 50) +
                              (std::floor(static_cast<double>(r) * 30) + 1));
}

// Never returns: the way out is end_round, which ends the program when the player declines. Each
// pass sets up the round afresh, while the best score carries over.
void play_round() {
    for (;;) {
        set_up_round();
        end_round(play_frames());  // returns when the player wants another round
    }
}

}  // namespace updrift
