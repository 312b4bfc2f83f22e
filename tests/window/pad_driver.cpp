// Built into a copy of the game for the gamepad's tests: a virtual game
// controller that a test plugs in, presses and pulls out, line by line on
// standard input, while the window plays as ever. SDL's virtual joysticks
// live in the process that makes them, so the pad has to be made here.
//   attach                  plug in a pad with the standard buttons and
//                           axes, answered once the window has opened it
//   press NAME, release NAME  a button by SDL's name: a, b, x, y, start,
//                           rightshoulder, dpleft, dpright
//   axis NAME VALUE         an axis by SDL's name (leftx) to -32768..32767
//   opened                  answered once the window has opened the pad
//                           (one plugged in at the start, below)
//   detach                  pull the pad out
// Each command is answered on standard output with "NAME_OF_COMMAND MS",
// MS the window's clock (the trace's) when it was done, or "error TEXT".
#include <SDL.h>
#include <X11/XKBlib.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "backends/window/steady_clock.h"

namespace {

SDL_Joystick* pad = nullptr;

void answer(const std::string& what) {
    std::printf("%s %.3f\n", what.c_str(), updrift::window::steady_ms());
    std::fflush(stdout);
}

// The window thread starts SDL's game controllers once its window is open.
bool wait_for_controllers() {
    for (int tries = 0; tries < 1000; ++tries) {
        if (SDL_WasInit(SDL_INIT_GAMECONTROLLER) != 0) return true;
        SDL_Delay(10);
    }
    return false;
}

// The window opens the pad as a game controller when it hears of it; only
// then do presses reach the game, so the answer waits for that.
std::string opened() {
    if (pad == nullptr) return "no pad";
    for (int tries = 0; tries < 1000; ++tries) {
        if (SDL_GameControllerFromInstanceID(SDL_JoystickInstanceID(pad)) != nullptr) return "";
        SDL_Delay(10);
    }
    return "the window did not open the pad";
}

std::string plug_in() {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
    desc.name = "Test pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) return SDL_GetError();
    pad = SDL_JoystickOpen(index);
    return pad == nullptr ? SDL_GetError() : "";
}

std::string attach() {
    if (!wait_for_controllers()) return "no game controllers";
    const std::string failure = plug_in();
    return failure.empty() ? opened() : failure;
}

std::string detach() {
    if (pad == nullptr) return "no pad";
    const SDL_JoystickID id = SDL_JoystickInstanceID(pad);
    SDL_JoystickClose(pad);
    pad = nullptr;
    for (int index = 0; index < SDL_NumJoysticks(); ++index)
        if (SDL_JoystickGetDeviceInstanceID(index) == id)
            return SDL_JoystickDetachVirtual(index) == 0 ? "" : SDL_GetError();
    return "the pad is gone already";
}

// The virtual pad's buttons and axes are numbered as the game controller's.
std::string set_button(const std::string& name, Uint8 value) {
    const SDL_GameControllerButton button = SDL_GameControllerGetButtonFromString(name.c_str());
    if (pad == nullptr || button == SDL_CONTROLLER_BUTTON_INVALID) return "no such button";
    return SDL_JoystickSetVirtualButton(pad, button, value) == 0 ? "" : SDL_GetError();
}

std::string set_axis(const std::string& name, int value) {
    const SDL_GameControllerAxis axis = SDL_GameControllerGetAxisFromString(name.c_str());
    if (pad == nullptr || axis == SDL_CONTROLLER_AXIS_INVALID) return "no such axis";
    return SDL_JoystickSetVirtualAxis(pad, axis, static_cast<Sint16>(value)) == 0 ? ""
                                                                                  : SDL_GetError();
}

// Sets how the X server repeats a held key, for every client.
std::string set_keyboard_repeat(int delay_ms, int interval_ms) {
    ::Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return "no display";
    const bool set = XkbSetAutoRepeatRate(display, XkbUseCoreKbd, delay_ms, interval_ms) != 0;
    XCloseDisplay(display);
    return set ? "" : "the server kept its repeat";
}

std::string run(const std::string& line) {
    std::istringstream words(line);
    std::string command, name;
    int value = 0;
    words >> command >> name >> value;
    if (command == "attach") return attach();
    if (command == "detach") return detach();
    if (command == "opened") return opened();
    if (command == "press") return set_button(name, 1);
    if (command == "release") return set_button(name, 0);
    if (command == "axis") return set_axis(name, value);
    return "unknown command";
}

void drive() {
    for (std::string line; std::getline(std::cin, line);) {
        const std::string failure = run(line);
        answer(failure.empty() ? line.substr(0, line.find(' ')) : "error " + failure);
    }
}

// Started before the game's main; it only reads until the test has said all.
// With UPDRIFT_TEST_KEY_REPEAT="DELAY INTERVAL" (milliseconds) the X server
// repeats held keys so before the window opens. With UPDRIFT_TEST_PAD_AT_START
// set, the pad is in before the window starts SDL's game controllers, as a
// pad plugged in before the game.
const bool driving = [] {
    if (const char* repeat = std::getenv("UPDRIFT_TEST_KEY_REPEAT")) {
        int delay_ms = 0, interval_ms = 0;
        std::istringstream(repeat) >> delay_ms >> interval_ms;
        const std::string failure = set_keyboard_repeat(delay_ms, interval_ms);
        if (!failure.empty()) std::fprintf(stderr, "pad_driver: %s\n", failure.c_str());
    }
    if (std::getenv("UPDRIFT_TEST_PAD_AT_START") != nullptr &&
        (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0 || !plug_in().empty())) {
        std::fprintf(stderr, "pad_driver: no pad at the start: %s\n", SDL_GetError());
    }
    std::thread(drive).detach();
    return true;
}();

}  // namespace
