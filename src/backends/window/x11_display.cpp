/*
 * Asks the X server, over the connection SDL already holds for a window, for what SDL does not
 * report, and turns Xlib's errors into calls to two stored handlers. The queries begin with
 * display_of, whose null means the window is not on X11 and selects the fallback answer.
 * watch_connection must come before check_window, which gives no result itself and reports only
 * through the error handler installed there. Both handlers serve the whole process, so a second
 * watch replaces the first.
 */
#include "backends/window/x11_display.h"

#include <SDL_syswm.h>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace updrift::window::x11 {

namespace {

Display* display_of(SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL compares this version with its own before it fills info, so it must be set first.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    return info.info.x11.display;
}

bool server_has_extension(Display* display, const char* name) {
    int opcode = 0, first_event = 0, first_error = 0;
    return XQueryExtension(display, name, &opcode, &first_event, &first_error) != 0;
}

bool has_device(const char* directory, const char* prefix) {
    std::error_code error;
    // With the error code passed, a missing directory gives an empty walk, and so false, instead
    // of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(directory, error))
        if (entry.path().filename().string().rfind(prefix, 0) == 0) return true;
    return false;
}

LostHandler error_handler = nullptr;
LostHandler lost_handler = nullptr;

// Replaces Xlib's default handler, which would end the program; Xlib ignores the value returned.
int on_x_error(Display*, XErrorEvent* event) {
    const bool window_gone = event->error_code == BadWindow || event->error_code == BadDrawable;
    if (error_handler)
        error_handler(window_gone ? "the window was destroyed" : "the display refused to draw");
    return 0;
}

[[noreturn]] int on_x_connection_lost(Display*) {
    if (lost_handler) lost_handler("the connection to the display was lost");
    std::mutex never;
    std::condition_variable stays_silent;
    std::unique_lock<std::mutex> hold(never);
    // Nothing else can reach these locals to notify them; the loop covers spurious wakeups.
    for (;;) stays_silent.wait(hold);
}

}  // namespace

bool has_window_manager(SDL_Window* window) {
    Display* display = display_of(window);
    if (display == nullptr) return true;
    // True asks only for an existing atom: None means no client has ever named it, so no window
    // manager has announced itself.
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                          XA_WINDOW, &type, &format, &count, &remaining, &data);
    const bool found = status == Success && type == XA_WINDOW && count == 1;
    if (data) XFree(data);
    return found;
}

bool has_gpu_rendering(SDL_Window* window) {
    const char* software = std::getenv("LIBGL_ALWAYS_SOFTWARE");
    // Unset, empty or "0" leaves the choice to the tests below; "1" ends here with false.
    if (software != nullptr && std::strcmp(software, "0") != 0 && *software != '\0') return false;
    Display* display = display_of(window);
    if (display == nullptr) return has_device("/dev/dri", "renderD");
    if (server_has_extension(display, "NV-GLX")) return true;
    const bool direct =
        server_has_extension(display, "DRI3") || server_has_extension(display, "DRI2");
    return direct && has_device("/dev/dri", "renderD");
}

int connection_fd(SDL_Window* window) {
    Display* display = display_of(window);
    return display == nullptr ? -1 : ConnectionNumber(display);
}

bool events_waiting(SDL_Window* window) {
    Display* display = display_of(window);
    return display != nullptr && XEventsQueued(display, QueuedAfterFlush) > 0;
}

KeyRepeat keyboard_repeat(SDL_Window* window) {
    KeyRepeat repeat;
    Display* display = display_of(window);
    if (display == nullptr) return repeat;
    XkbDescPtr keyboard = XkbAllocKeyboard();
    if (keyboard == nullptr) return repeat;
    // If the server does not answer, repeat keeps its defaults.
    if (XkbGetControls(display, XkbRepeatKeysMask | XkbControlsEnabledMask, keyboard) == Success &&
        keyboard->ctrls != nullptr) {
        repeat.on = (keyboard->ctrls->enabled_ctrls & XkbRepeatKeysMask) != 0;
        repeat.delay_ms = keyboard->ctrls->repeat_delay;
        repeat.interval_ms = keyboard->ctrls->repeat_interval;
    }
    XkbFreeKeyboard(keyboard, 0, True);
    return repeat;
}

void check_window(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    XWindowAttributes attributes;
    // The attributes go unused: the call waits for the server's reply, so a BadWindow error
    // reaches on_x_error before it returns.
    XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes);
}

void watch_connection(SDL_Window* window, LostHandler on_error, LostHandler on_lost) {
    if (display_of(window) == nullptr) return;
    error_handler = on_error;
    lost_handler = on_lost;
    XSetErrorHandler(on_x_error);
    XSetIOErrorHandler(on_x_connection_lost);
}

}  // namespace updrift::window::x11
