// The replay's clock across pauses and changes of speed.
#include "host/replay_pace.h"

#include <limits>

namespace updrift {

double ReplayPace::replay_ms(double real_ms) const {
    if (paused_) return stretch_replay_ms_;
    return stretch_replay_ms_ + (real_ms - stretch_real_ms_) * speed();
}

double ReplayPace::real_ms_for(double replay_ms) const {
    if (paused_) return std::numeric_limits<double>::infinity();
    return stretch_real_ms_ + (replay_ms - stretch_replay_ms_) / speed();
}

void ReplayPace::start_stretch(double real_ms) {
    // Must come before stretch_real_ms_ changes, as replay_ms still measures from the old stretch.
    stretch_replay_ms_ = replay_ms(real_ms);
    stretch_real_ms_ = real_ms;
}

void ReplayPace::toggle_pause(double real_ms) {
    // Closes the stretch under the old state: 100 real ms at 1x add 100 before the clock stops,
    // and a pause adds nothing when it ends.
    start_stretch(real_ms);
    paused_ = !paused_;
}

void ReplayPace::next_speed(double real_ms) {
    start_stretch(real_ms);
    speed_index_ = (speed_index_ + 1) % replay_speeds.size();
}

}  // namespace updrift
