#include "platform/spun_tail.h"

namespace updrift {

namespace {

constexpr double wakes_remembered = 100;

}  // namespace

void SpunTail::woke(double late_ms) {
    const double late = late_ms > spun_ms ? 1 : 0;
    late_share_ += (late - late_share_) / wakes_remembered;
    if (spinning_ && late_share_ > stop_share) spinning_ = false;
    if (!spinning_ && late_share_ < start_share) spinning_ = true;
}

}  // namespace updrift
