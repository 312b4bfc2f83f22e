// The link between the game's thread and the window thread: the screens and
// keys handed across under one lock, and the event counter by which the game
// wakes a window thread asleep until the next hand-over.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "backends/window/steady_clock.h"
#include "backends/window/window_thread.h"
#include "backends/window/window_thread_parts.h"
#include "backends/window/x11_display.h"
#include "host/key_transit.h"

namespace updrift::window {

namespace thread_parts {

WindowLink link;

namespace {

// The game never wakes the window thread through SDL, so that it never talks
// to the display itself: on X11 it writes to an event counter that the window
// thread waits on beside the X connection; elsewhere the window thread looks
// for a handed-over screen this often.
constexpr int handover_poll_ms = 4;

int wake_fd = -1;  // an eventfd: the game has handed over a screen, or is ending

void wake_window_thread() {
    if (wake_fd < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_fd, &one, sizeof one);
}

}  // namespace

void tell_game_window_lost(const char* what) {
    shown.lost = true;
    {
        const std::lock_guard<std::mutex> hold(link.lock);
        if (link.lost.empty()) link.lost = what;
    }
    link.changed.notify_all();
}

void tell_game_connection_lost(const char* what) {
    {
        const std::lock_guard<std::mutex> hold(link.lock);
        link.thread_stopped_for_good = true;
    }
    tell_game_window_lost(what);
}

void send_key(std::string key) {
    {
        const std::lock_guard<std::mutex> hold(link.lock);
        if (link.keys.size() >= max_keys_held_for_game) return;
        link.keys.push_back(std::move(key));
    }
    link.changed.notify_all();
}

void tell_game_window_closed() {
    {
        const std::lock_guard<std::mutex> hold(link.lock);
        link.close_requested = true;
    }
    link.changed.notify_all();
}

void report_window_state(WindowState state, const std::string& failure) {
    {
        const std::lock_guard<std::mutex> hold(link.lock);
        link.state = state;
        link.failure = failure;
    }
    link.changed.notify_all();
}

void report_thread_ended() {
    {
        const std::lock_guard<std::mutex> hold(link.lock);
        link.thread_ended = true;
    }
    link.changed.notify_all();
}

NextStep take_handed_screen_and_decide() {
    const std::lock_guard<std::mutex> hold(link.lock);
    if (link.frame_waiting) {
        shown.shown_pixels = link.frame_pixels;
        shown.shown_palette = link.frame_palette;
        link.frame_waiting = false;
        shown.pacing.redraw();
    }
    shown.pacing.game_pauses(link.handed_over_ms, link.game_wakes_ms);
    const PresentDecision decision = shown.pacing.decide(steady_ms());
    link.wake_on_handover = !decision.present_now && decision.wake_on_handover;
    NextStep step{link.stop_requested, {}, decision};
    step.title.swap(link.title);
    return step;
}

void wait_and_handle_events(int wait_ms) {
    SDL_Event event;
    const int x_fd = x11::connection_fd(shown.sdl_window);
    if (x_fd < 0 || wake_fd < 0) {
        if (SDL_WaitEventTimeout(&event, std::min(wait_ms, handover_poll_ms))) handle_event(event);
    } else if (!x11::events_waiting(shown.sdl_window)) {
        pollfd watched[2] = {{x_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
        ::poll(watched, 2, wait_ms);
        if ((watched[1].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t got = ::read(wake_fd, &count, sizeof count);
        }
    }
    while (SDL_PollEvent(&event)) handle_event(event);
}

}  // namespace thread_parts

using namespace thread_parts;

std::string open_window(const WindowOptions& options) {
    {
        const std::lock_guard<std::mutex> hold(link.lock);
        link.state = WindowState::starting;
        link.failure.clear();
        link.stop_requested = false;
        link.close_requested = false;
        link.lost.clear();
        link.thread_ended = false;
        link.thread_stopped_for_good = false;
        link.frame_waiting = false;
        link.frame_handed_once = false;
        link.handed_over_ms = -PresentPacing::never_ms;
        link.game_wakes_ms = PresentPacing::never_ms;
        link.wake_on_handover = false;
        link.keys.clear();
        link.title.clear();
    }
    shown.options = options;
    shown.lost = false;
    if (wake_fd < 0) wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Not joined but waited for: a thread stopped for good by a lost display
    // must not keep the program from ending.
    std::thread(run_window).detach();
    std::unique_lock<std::mutex> hold(link.lock);
    link.changed.wait(hold, [] { return link.state != WindowState::starting; });
    if (link.state == WindowState::open) return {};
    link.changed.wait(hold, [] { return link.thread_ended; });
    return link.failure;
}

WindowNews take_news() {
    WindowNews news;
    const std::unique_lock<std::mutex> hold(link.lock, std::try_to_lock);
    if (!hold.owns_lock()) return news;
    news.keys.swap(link.keys);
    news.closed = link.close_requested;
    news.lost = link.lost;
    return news;
}

void wait_for_news(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> hold(link.lock);
    link.changed.wait_for(hold, limit, [] {
        return !link.keys.empty() || link.close_requested || !link.lost.empty();
    });
}

bool hand_over_screen(const Display& screen, double game_wakes_ms) {
    bool wake = false;
    {
        const std::unique_lock<std::mutex> hold(link.lock, std::try_to_lock);
        if (!hold.owns_lock()) return false;
        if (!link.frame_handed_once || link.frame_pixels != screen.pixels ||
            link.frame_palette != screen.palette) {
            link.frame_pixels = screen.pixels;
            link.frame_palette = screen.palette;
            link.frame_waiting = true;
            link.frame_handed_once = true;
        }
        link.handed_over_ms = steady_ms();
        link.game_wakes_ms = game_wakes_ms;
        wake = link.wake_on_handover;
        link.wake_on_handover = false;
    }
    if (wake) wake_window_thread();
    return true;
}

bool offer_title(const std::string& title) {
    {
        const std::unique_lock<std::mutex> hold(link.lock, std::try_to_lock);
        if (!hold.owns_lock()) return false;
        link.title = title;
    }
    wake_window_thread();
    return true;
}

void close_window() {
    std::unique_lock<std::mutex> hold(link.lock);
    link.stop_requested = true;
    wake_window_thread();
    link.changed.wait(hold, [] { return link.thread_ended || link.thread_stopped_for_good; });
}

}  // namespace updrift::window
