// The game in a window, with keyboard and sound.
#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/sdl/window_options.h"
#include "shell/shell.h"

int main() {
    try {
        updrift::backend::use(updrift::window_backend());
        updrift::backend::start();
        updrift::program_start();
    } catch (const updrift::ProgramExit& e) {
        updrift::backend::finish();
        return e.status;
    }
}
