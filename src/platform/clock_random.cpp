// The time of day and the program's single random sequence.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "host/game_clock.h"
#include "platform/internal.h"
#include "platform/platform.h"

namespace updrift {

namespace {

constexpr std::uint32_t random_start_state = 0x50000;
std::uint32_t random_state = random_start_state;  // 24 bits

}  // namespace

void reset_random() { random_state = random_start_state; }

// In whole hundredths, as the PC's clock counted. The nearest one, not the
// one below: seconds * 100 is not exact in a double (0.29 * 100 is just under
// 29), and rounding down would take a time given as 0.29 for 0.28.
float clock_seconds() {
    constexpr double hundredths_per_day = seconds_per_day * 100;
    double hundredths = std::nearbyint(time_of_day_on_game_clock() * 100);
    if (hundredths >= hundredths_per_day) hundredths -= hundredths_per_day;
    return static_cast<float>(hundredths / 100);
}

// The two 16-bit words of the double's high half, combined, become bits 8 to
// 23 of the state; bits 0 to 7 keep their value.
void seed_random(float seed) {
    const double widened = seed;
    std::uint64_t bits;
    std::memcpy(&bits, &widened, sizeof bits);
    const std::uint32_t mixed = static_cast<std::uint32_t>(((bits >> 32) ^ (bits >> 48)) & 0xFFFF);
    random_state = (random_state & 0xFF) | (mixed << 8);
}

float random() {
    random_state =
        static_cast<std::uint32_t>((std::uint64_t{random_state} * 0xFD43FD + 0xC39EC3) & 0xFFFFFF);
    return static_cast<float>(random_state) / 16777216.0f;
}

}  // namespace updrift
