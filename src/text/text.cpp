// Text helpers: the typewriter line, waiting for a key, text by position.
#include "text/text.h"

#include <cmath>
#include <string>

#include "platform/platform.h"

namespace updrift {

namespace {

constexpr float click_freq_hz = 425;
constexpr float click_ticks = 1;
constexpr float typing_pause_ticks = 0.8f;

}  // namespace

void type_out(std::string_view text) {
    const float length = static_cast<float>(text.size());
    for (float i = 1; i <= length; i = i + 1) {
        print_text(text.substr(static_cast<std::size_t>(i) - 1, 1), false);
        play_tone(click_freq_hz, click_ticks);
        play_tone(0, typing_pause_ticks);
    }
    print_text("", true);
}

void wait_key() {
    while (read_key().empty()) {
    }
}

// The colour value changes nothing: all text is drawn in the text colour.
void print_at(float column, float row, std::string_view text, float /*colour*/) {
    locate(row, column);
    print_text(text, true);
}

}  // namespace updrift
