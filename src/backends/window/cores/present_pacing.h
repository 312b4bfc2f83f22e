// When the window presents the screen: at most once per refresh of the
// display, on the refresh's beat while the screen keeps changing, and only
// when there is something new to show. The game never waits for this: it
// hands its screen over and goes on; the window presents on its own thread.
//
// Presenting takes the processor for a while (the window's thread, and the
// display server that copies the picture). On a machine with few cores, a
// present that runs while the game's thread wakes from a pause makes that
// pause end late. So a present due while the game pauses goes where it fits
// before the game wakes, or else right after the game's next hand-over, when
// a whole pause lies ahead.
#pragma once

#include <limits>

namespace updrift {

struct PresentDecision {
    bool present_now = false;
    // Otherwise the window sleeps until then at the latest, or, if it says
    // so, until the game's thread next hands over.
    double wait_until_ms = 0;
    bool wake_on_handover = false;
};

class PresentPacing {
public:
    static constexpr double fallback_refresh_hz = 60;
    static constexpr int idle_wait_ms = 250;  // nothing to show: look at events this often
    static constexpr double never_ms = std::numeric_limits<double>::infinity();
    // What a present must leave before the game wakes: the game's thread
    // being scheduled, and the error of the present's own estimate.
    static constexpr double wake_margin_ms = 0.5;
    // A game that is awake this long past its wake without handing over is
    // at work (a picture loading, a round being set up): presents go on.
    static constexpr double handover_grace_ms = 2;

    void set_refresh_hz(double refresh_hz);
    // Something new to show, or the window needs drawing again.
    void redraw();
    // The game handed over at handed_over_ms and sleeps until wakes_ms
    // (never_ms while it waits for a key).
    void game_pauses(double handed_over_ms, double wakes_ms);
    PresentDecision decide(double now_ms) const;
    void presented(double started_ms, double ended_ms);
    double interval_ms() const { return interval_ms_; }

private:
    bool fits_before_the_game_wakes(double now_ms) const;
    bool game_just_began_a_pause(double now_ms) const;

    double interval_ms_ = 1000 / fallback_refresh_hz;
    double next_ms_ = 0;
    bool redraw_needed_ = true;
    double handed_over_ms_ = -never_ms;
    double game_wakes_ms_ = never_ms;
    double present_ms_ = 0;  // how long a present takes, from the recent ones
};

}  // namespace updrift
