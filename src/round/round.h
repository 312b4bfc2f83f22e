// One round of the game: setup, frame loop, player, blocks, end of round.
#pragma once

#include <string>

#include "platform/platform.h"

namespace updrift {

struct RoundState {
    float score = 0;
    float pace = 0;
    float player_x = 0;
    float player_y = 0;
    std::string last_key;
    float floor_y = 0;
    float next_threshold = 0;
    float block_x[5] = {};
    float block_y[5] = {};
};
extern RoundState round_state;
extern SpriteBuffer player_sprite;
extern SpriteBuffer block_sprite;
extern SpriteBuffer blank_sprite;

enum class RoundEnd { left_play_area, touched_danger };

[[noreturn]] void play_round();

}  // namespace updrift
