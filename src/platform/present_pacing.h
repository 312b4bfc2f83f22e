// When the window presents the screen: at most once per refresh of the
// display, on the refresh's beat while the screen keeps changing, and only
// when there is something new to show. The game never waits for this: it
// hands its screen over and goes on; the window presents on its own thread.
#pragma once

namespace updrift {

class PresentPacing {
public:
    static constexpr double fallback_refresh_hz = 60;
    static constexpr int idle_wait_ms = 250;  // nothing to show: look at events this often

    void set_refresh_hz(double refresh_hz);
    // Something new to show, or the window needs drawing again.
    void redraw();
    bool due(double now_ms) const;
    void presented(double now_ms);
    // How long the window may sleep waiting for events.
    int wait_ms(double now_ms) const;
    double interval_ms() const { return interval_ms_; }

private:
    double interval_ms_ = 1000 / fallback_refresh_hz;
    double next_ms_ = 0;
    bool redraw_needed_ = true;
};

}  // namespace updrift
