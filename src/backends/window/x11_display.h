// What the window needs from the X server itself, where SDL does not say:
// whether a window manager runs, whether OpenGL would be drawn by the GPU,
// and word when the window or the connection to the server is lost. Each does
// nothing, or says no, when the window is not on X11.
#pragma once

#include <SDL.h>

#include "backends/window/cores/pad_steering.h"

namespace updrift::window::x11 {

bool has_window_manager(SDL_Window* window);
// False when OpenGL here can only be drawn by the processor: a server without
// direct rendering (Xvfb, a remote display) or software asked for.
bool has_gpu_rendering(SDL_Window* window);

// The file descriptor of the window's X connection, or -1 off X11.
int connection_fd(SDL_Window* window);
// Sends what is buffered for the server and tells whether events are waiting
// to be read, already received or on the connection.
bool events_waiting(SDL_Window* window);

// How the server repeats a held key, which SDL passes on as it comes; off
// X11, the X server's default.
KeyRepeat keyboard_repeat(SDL_Window* window);

// Asks the server whether the window still exists; when it does not, the
// error handler of watch_connection hears of it.
void check_window(SDL_Window* window);

// From now on an error on the window's X connection calls on_error with what
// went wrong and is otherwise ignored; losing the connection calls on_lost,
// and then the thread that noticed it stops for good, since the X library
// ends the program if it carries on. Both are called on the thread that was
// talking to the server, which must be the window's own thread.
using LostHandler = void (*)(const char* what);
void watch_connection(SDL_Window* window, LostHandler on_error, LostHandler on_lost);

}  // namespace updrift::window::x11
