#include "backends/window/steady_clock.h"

#include <chrono>
#include <cstdint>
#include <thread>

#if defined(__linux__)
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace updrift::window {

namespace {

using SteadyClock = std::chrono::steady_clock;
const SteadyClock::time_point clock_epoch = SteadyClock::now();

#if defined(__linux__)
// The system call's own layout (its first version); the C library of older
// systems has no wrapper for it.
struct SchedulingAttributes {
    std::uint32_t size = sizeof(SchedulingAttributes);
    std::uint32_t policy = 0;
    std::uint64_t flags = 0x08;  // SCHED_FLAG_KEEP_POLICY: only the slice changes
    std::int32_t nice = 0;
    std::uint32_t priority = 0;
    std::uint64_t runtime_ns = 0;  // for SCHED_OTHER, the time slice wanted
    std::uint64_t deadline_ns = 0;
    std::uint64_t period_ns = 0;
};
static_assert(sizeof(SchedulingAttributes) == 48);

// A thread that wakes takes the processor from the one running there, unless
// that one's slice ends sooner than the waking one's would: then it waits for
// the system's next tick, up to 4 ms away at 250 Hz. The shorter the slice
// asked for, the rarer that is, so this is the shortest the system grants; a
// frame's work still fits in it. bench/window_pacing.sh measures the wakes.
constexpr std::uint64_t short_slice_ns = 100'000;

// A slice of 0 is the system's usual one. Keeps the thread's niceness,
// which the call would otherwise reset. Systems before Linux 6.12 ignore the
// slice; a refusal costs nothing but the gain.
void ask_for_slice(std::uint64_t slice_ns) {
    SchedulingAttributes wanted;
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    if (errno != 0) return;
    wanted.nice = nice;
    wanted.runtime_ns = slice_ns;
    ::syscall(SYS_sched_setattr, 0, &wanted, 0);
}
#endif

}  // namespace

void ask_to_wake_on_time() {
#if defined(__linux__)
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    ask_for_slice(short_slice_ns);
#endif
}

void ask_for_the_usual_slice() {
#if defined(__linux__)
    ask_for_slice(0);
#endif
}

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
