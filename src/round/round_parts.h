// The steps of a round, shared between its source files.
#pragma once

#include <optional>

#include "round/round.h"

namespace updrift {

// A block's column and row from one random value each.
float block_column(float r);
float block_row(float r);

// A round's start values, figures and level question.
void set_up_round();
// Frames until the player's figure ends the round; gives the cause.
RoundEnd play_frames();

// One frame of the player's figure; gives the cause when the round ends.
std::optional<RoundEnd> move_player();
// One frame of the five blocks.
void move_blocks();
// Tells the player, takes a new best, and returns if they play again.
void end_round(RoundEnd cause);

}  // namespace updrift
