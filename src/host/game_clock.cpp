// The game's clock, and the waits that move it on.
#include "host/game_clock.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "host/backend.h"
#include "host/key_transit.h"
#include "host/trace.h"
#include "platform/internal.h"

namespace updrift {

namespace {

struct GameClock {
    double now_ms = 0;
    // The clock's value the last time keys could have entered the queue; a
    // key handed over later must carry a later time, or a replay would hand
    // it to an earlier poll.
    double last_delivery_ms = 0;
    std::optional<double> time_of_day_at_start_s;
};

GameClock game_clock;

}  // namespace

double game_clock_ms() { return game_clock.now_ms; }

void set_game_clock_ms(double t_ms) { game_clock.now_ms = t_ms; }

double time_of_day_at_start_seconds() {
    if (!game_clock.time_of_day_at_start_s) {
        const double now_s = backend::time_of_day_seconds() - game_clock.now_ms / 1000;
        game_clock.time_of_day_at_start_s =
            now_s < 0 ? std::fmod(now_s, seconds_per_day) + seconds_per_day : now_s;
    }
    return *game_clock.time_of_day_at_start_s;
}

void set_time_of_day_at_start(double seconds) { game_clock.time_of_day_at_start_s = seconds; }

double time_of_day_on_game_clock() {
    return std::fmod(time_of_day_at_start_seconds() + game_clock.now_ms / 1000, seconds_per_day);
}

void reach_game_time(double t_ms) {
    if (t_ms > game_clock.now_ms) game_clock.now_ms = t_ms;
    if (game_clock.now_ms > game_clock.last_delivery_ms) deliver_keys_in_transit();
    game_clock.last_delivery_ms = game_clock.now_ms;
}

void wait_on_both_clocks(const EventTime& until) {
    backend::wait_until_ms(until.back_end_ms);
    reach_game_time(until.game_ms);
}

void hand_over_keys_after(double waited_ms) {
    // At least a microsecond, and always a step the clock can hold.
    const double now = game_clock.now_ms;
    double t_ms = now + std::max(waited_ms, 0.001);
    if (!(t_ms > now)) t_ms = std::nextafter(now, std::numeric_limits<double>::infinity());
    reach_game_time(t_ms);
}

void reset_game_clock() { game_clock = GameClock{}; }

}  // namespace updrift
