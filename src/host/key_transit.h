// Keys in transit: a back end on real time hands over each key the player
// types at any moment, but a key may enter the keyboard queue only where the
// game's clock moves on (game_clock.h), so that a replay hands it to the same
// poll. Until then it waits here.
#pragma once

#include <cstddef>
#include <string>

namespace updrift {

// For back ends on real time: a key the player typed. It waits in transit
// until the game's clock next moves on, then enters the keyboard queue (or is
// dropped when keyboard_queue_capacity keys, host.h, already wait there).
void key_arrived(const std::string& key);
std::size_t keys_in_transit();

// The most keys a back end on real time holds for the game until it passes
// them to key_arrived: a game too busy to take its keys loses further keys,
// as in a full buffer.
inline constexpr std::size_t max_keys_held_for_game = 64;

// For the game's clock, once it has moved on: every key in transit enters the
// queue, oldest first, and is recorded if it got in (recording.h).
void deliver_keys_in_transit();
// No key in transit, as at program start.
void reset_key_transit();

}  // namespace updrift
