// How fast a replay plays in the window and the page: the watcher pauses it
// and steps its speed through 1x, 2x, 4x and 8x. The game's waits are worked out on the
// replay's own clock, which runs at the speed times real time and stands
// still while paused; the back end sleeps to the real moment a wait on that
// clock ends. Every change of speed or pause starts a new stretch at the
// moment it is made, so the replay's clock never jumps.
#pragma once

#include <array>

namespace updrift {

inline constexpr std::array<int, 4> replay_speeds = {1, 2, 4, 8};

class ReplayPace {
public:
    // The replay starts at 1x, its clock at 0 when real_ms is start_real_ms.
    explicit ReplayPace(double start_real_ms = 0) : stretch_real_ms_(start_real_ms) {}

    // The replay's clock at a real moment (not before the last change).
    double replay_ms(double real_ms) const;
    // The real moment the replay's clock reaches replay_ms at the present
    // pace; infinity while paused.
    double real_ms_for(double replay_ms) const;

    void toggle_pause(double real_ms);
    // The next speed in replay_speeds, after 8x 1x again.
    void next_speed(double real_ms);

    bool paused() const { return paused_; }
    int speed() const { return replay_speeds[speed_index_]; }
    // Sound plays only at the pace it was played: at 1x, not paused.
    bool sound_plays() const { return !paused_ && speed() == 1; }

private:
    void start_stretch(double real_ms);
    double stretch_real_ms_;
    double stretch_replay_ms_ = 0;
    unsigned speed_index_ = 0;
    bool paused_ = false;
};

}  // namespace updrift
