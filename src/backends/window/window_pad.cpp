// Gamepads in the window: SDL's game controllers, opened as they come (SDL
// tells of those present at the start the same way) and closed as they go.
// Their D-pads, left sticks and buttons type the PC's keys through the same
// link as the keyboard (pad_steering.h). What the game waits for comes from
// its trace, written on the game's thread and read here on the window's.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "backends/window/cores/pad_steering.h"
#include "backends/window/steady_clock.h"
#include "backends/window/window_options.h"
#include "backends/window/window_thread_parts.h"
#include "backends/window/x11_display.h"
#include "host/awaited_keys.h"

namespace updrift {

namespace {

std::atomic<Awaited> awaited_now{Awaited::nothing};

// On the game's thread: every line tells the window what the game now awaits.
class WindowTraceSink final : public LineSink {
public:
    explicit WindowTraceSink(LineSink* next) : awaited_(next) {}
    void write_line(std::string_view line) override {
        awaited_.write_line(line);
        awaited_now.store(awaited_.awaited(), std::memory_order_relaxed);
    }
    void flush() override { awaited_.flush(); }

private:
    AwaitedKeysSink awaited_;
};

std::optional<WindowTraceSink> trace_sink;

}  // namespace

LineSink& window_trace_sink(LineSink* next) {
    awaited_now.store(Awaited::nothing, std::memory_order_relaxed);
    return trace_sink.emplace(next);
}

}  // namespace updrift

namespace updrift::window::thread_parts {

namespace {

// A pad is read only when the window looks at its events: while one is
// plugged in, the window looks about as often as a pad reports, so that a
// press is typed without a delay a player would feel.
constexpr double pad_look_ms = 8;

struct Pad {
    SDL_GameController* controller = nullptr;
    SDL_JoystickID id = -1;
    PadSteering steering;
    PadButtons buttons;
};

std::vector<Pad> pads;
bool pads_started = false;

Pad* pad_with_id(SDL_JoystickID id) {
    const auto found =
        std::find_if(pads.begin(), pads.end(), [id](const Pad& pad) { return pad.id == id; });
    return found == pads.end() ? nullptr : &*found;
}

// SDL names the face buttons by place (its labels hint is off): A is south.
std::optional<PadButton> key_button(Uint8 sdl_button) {
    switch (sdl_button) {
    case SDL_CONTROLLER_BUTTON_A: return PadButton::south;
    case SDL_CONTROLLER_BUTTON_B: return PadButton::east;
    case SDL_CONTROLLER_BUTTON_X: return PadButton::west;
    case SDL_CONTROLLER_BUTTON_Y: return PadButton::north;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return PadButton::right_shoulder;
    case SDL_CONTROLLER_BUTTON_START: return PadButton::start;
    default: return std::nullopt;
    }
}

// The arrows steer only in a round: elsewhere an arrow would be taken for
// "any key" at the title, and a stick at rest a little off centre must not
// leave the title by itself.
void type_steering(Pad& pad, double now_ms) {
    for (auto key = pad.steering.key_due(now_ms); !key.empty(); key = pad.steering.key_due(now_ms))
        if (awaited_now.load(std::memory_order_relaxed) == Awaited::steering)
            send_key(std::string(key));
}

// SDL may tell of one pad twice (at the start and as it comes); opening it
// again only counts it again.
void open_pad(int device_index) {
    SDL_GameController* controller = SDL_GameControllerOpen(device_index);
    if (controller == nullptr) return;
    const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
    if (pad_with_id(id) != nullptr) {
        SDL_GameControllerClose(controller);
        return;
    }
    pads.push_back({controller, id, PadSteering(x11::keyboard_repeat(shown.sdl_window)), {}});
}

// A pad pulled out mid-round takes what it held with it: its arrows stop.
void close_pad(SDL_JoystickID id) {
    Pad* pad = pad_with_id(id);
    if (pad == nullptr) return;
    SDL_GameControllerClose(pad->controller);
    pads.erase(pads.begin() + (pad - pads.data()));
}

void handle_pad_button(const SDL_ControllerButtonEvent& event) {
    Pad* pad = pad_with_id(event.which);
    if (pad == nullptr) return;
    const bool down = event.state == SDL_PRESSED;
    const double now_ms = steady_ms();
    if (event.button == SDL_CONTROLLER_BUTTON_DPAD_LEFT ||
        event.button == SDL_CONTROLLER_BUTTON_DPAD_RIGHT) {
        const PadSide side =
            event.button == SDL_CONTROLLER_BUTTON_DPAD_LEFT ? PadSide::left : PadSide::right;
        pad->steering.set_dpad(side, down, now_ms);
        type_steering(*pad, now_ms);
        return;
    }
    const std::optional<PadButton> button = key_button(event.button);
    if (!button) return;
    if (!down) {
        pad->buttons.released(*button);
        return;
    }
    const auto key = pad->buttons.pressed(*button, awaited_now.load(std::memory_order_relaxed));
    if (!key.empty()) send_key(std::string(key));
}

void handle_pad_axis(const SDL_ControllerAxisEvent& event) {
    Pad* pad = pad_with_id(event.which);
    if (pad == nullptr || event.axis != SDL_CONTROLLER_AXIS_LEFTX) return;
    const double now_ms = steady_ms();
    pad->steering.set_stick(event.value, now_ms);
    type_steering(*pad, now_ms);
}

}  // namespace

// Without game controllers the game plays on with the keyboard alone.
void start_pads() {
    SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
    pads_started = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
}

void stop_pads() {
    for (Pad& pad : pads) SDL_GameControllerClose(pad.controller);
    pads.clear();
    if (pads_started) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    pads_started = false;
}

void handle_pad_event(const SDL_Event& event) {
    switch (event.type) {
    case SDL_CONTROLLERDEVICEADDED: open_pad(event.cdevice.which); break;
    case SDL_CONTROLLERDEVICEREMOVED: close_pad(event.cdevice.which); break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: handle_pad_button(event.cbutton); break;
    case SDL_CONTROLLERAXISMOTION: handle_pad_axis(event.caxis); break;
    default: break;
    }
}

// A window that loses the focus stops hearing the keyboard, and a held arrow
// key stops repeating; a held direction stops too. SDL hands no presses to a
// window without the focus, so a pad starts again with its next press.
void let_go_of_pads() {
    for (Pad& pad : pads) pad.steering.release_all();
}

double next_pad_look_ms(double now_ms) {
    if (pads.empty()) return PadSteering::never_ms;
    double next_ms = now_ms + pad_look_ms;
    for (const Pad& pad : pads) next_ms = std::min(next_ms, pad.steering.next_key_ms());
    return next_ms;
}

void type_pad_repeats(double now_ms) {
    for (Pad& pad : pads) type_steering(pad, now_ms);
}

}  // namespace updrift::window::thread_parts
