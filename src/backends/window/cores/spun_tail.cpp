#include "backends/window/cores/spun_tail.h"

#include <algorithm>

namespace updrift {

void SpunTail::woke(double late_ms) {
    if (late_ms > spun_ms) stop_spinning();
    else came_back_on_time();
}

// Spinning that ends within one quiet spell of starting was a trial that
// failed: the next trial waits twice as long.
void SpunTail::stop_spinning() {
    if (spinning_ && on_time_in_a_row_ < quiet_spell_)
        quiet_spell_ = std::min(2 * quiet_spell_, longest_quiet_spell);
    spinning_ = false;
    on_time_in_a_row_ = 0;
}

// A machine quiet for the longest spell while spinning is a quiet machine
// again: a late wake after that counts as a first.
void SpunTail::came_back_on_time() {
    ++on_time_in_a_row_;
    if (!spinning_ && on_time_in_a_row_ >= quiet_spell_) {
        spinning_ = true;
        on_time_in_a_row_ = 0;
    } else if (spinning_ && on_time_in_a_row_ >= longest_quiet_spell) {
        quiet_spell_ = first_quiet_spell;
    }
}

}  // namespace updrift
