// The trace's numbers, written without printf, read exactly as printf writes
// them: times in milliseconds to three decimals, and tone values.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/decimal_text.h"

namespace updrift {
namespace {

std::string printed(const char* format, double value) {
    char text[400];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Times as the clocks make them: sums of timer steps, ties at the fourth
// decimal, and any bit pattern of a double.
std::vector<double> times_ms() {
    std::vector<double> times = {0,      -0.0,     0.0005, 0.0015, 0.0025, 1.0625,
                                 2.5e-4, 999.9995, 1e15,   1e300,  -3.25,  123456.789};
    const double timer_step_ms = 1000.0 * 2048.0 / 1193180.0;
    double sum = 0;
    for (int step = 0; step < 20000; ++step) times.push_back(sum += timer_step_ms * (step % 7));
    std::mt19937_64 random(3);
    for (int i = 0; i < 20000; ++i) {
        const double value = std::bit_cast<double>(random());
        if (std::isfinite(value)) times.push_back(value);
        times.push_back(static_cast<double>(random() % 100000000) / 8192);
    }
    return times;
}

TEST(DecimalText, ThreeDecimalsAsPrintfWritesThem) {
    for (const double ms : times_ms()) {
        std::string text;
        append_fixed_3(text, ms);
        ASSERT_EQ(text, printed("%.3f", ms)) << std::hexfloat << ms;
    }
}

TEST(DecimalText, ToneValuesAsPrintfWritesThem) {
    std::vector<float> values = {0, 37, 425, 32767, 0.5f, 0.8f, 0.1f, 1e-7f, 123456.7f, 1e20f};
    std::mt19937 random(4);
    for (int i = 0; i < 20000; ++i) {
        const float value = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
        if (std::isfinite(value)) values.push_back(value);
    }
    for (const float value : values) {
        std::string text;
        append_general(text, value);
        ASSERT_EQ(text, printed("%g", value)) << std::hexfloat << value;
    }
}

}  // namespace
}  // namespace updrift
