// The five blocks drifting up; one that reaches the top comes back lower down.
#include "platform/platform.h"
#include "round/round_parts.h"

namespace updrift {

namespace {

// Once the danger line is above row 50 the return row can be 0 or less; such
// a block comes back at row 1 instead, so it stays on the screen and keeps
// meeting the test for the top.
constexpr float highest_return_row = 1;

void bring_back(int i) {
    RoundState& s = round_state;
    draw_sprite(s.block_x[i], 0, blank_sprite);
    s.block_x[i] = block_column(random());
    const float row = block_row(random());
    s.block_y[i] = row < highest_return_row ? highest_return_row : row;
}

}  // namespace

void move_blocks() {
    RoundState& s = round_state;
    for (int i = 0; i < 5; ++i) draw_sprite(s.block_x[i], s.block_y[i], block_sprite);
    for (float& y : s.block_y) y = y - 1;
    for (int i = 0; i < 5; ++i)
        if (s.block_y[i] == 0) bring_back(i);
}

}  // namespace updrift
