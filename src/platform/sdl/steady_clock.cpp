#include "platform/sdl/steady_clock.h"

#include <chrono>
#include <thread>

namespace updrift::window {

namespace {

using SteadyClock = std::chrono::steady_clock;
const SteadyClock::time_point clock_epoch = SteadyClock::now();

}  // namespace

void spin_until_steady_ms(double t_ms) {
    while (steady_ms() < t_ms) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();  // spare the core's sibling while spinning
#endif
    }
}

double steady_ms() {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - clock_epoch).count();
}

void sleep_until_steady_ms(double t_ms) {
    const auto offset = std::chrono::duration<double, std::milli>(t_ms);
    std::this_thread::sleep_until(clock_epoch +
                                  std::chrono::duration_cast<SteadyClock::duration>(offset));
}

}  // namespace updrift::window
