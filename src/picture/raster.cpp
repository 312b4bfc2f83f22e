// The raster placement's slow steps: the start, the ends of rows and the
// edges of the screen, met once per row or less.
#include "picture/raster.h"

#include <algorithm>
#include <cstdint>

namespace updrift::decoding {

// Puts pixels that reach the end of the cursor's room. put_across_edges works out the column from
// how far the cursor has moved, stores the visible part of each row and has next_row choose the
// following one. enter_row then sets row_ and, unless rows follow on, saves its old pixels;
// open_run returns a cursor for the next stretch. run_x_ and run_dest_ describe only the latest
// run, so an older cursor must not be passed in.
Raster::Raster(const ImageDescriptor& image, std::uint8_t* screen, std::uint8_t* screen_before)
    : screen_(screen),
      screen_before_(screen_before),
      left_(image.left),
      top_(image.top),
      interlaced_(image.interlaced),
      x_end_(image.width > 0 ? image.left + image.width : never),
      rows_follow_on_(!image.interlaced && image.left == 0 && image.width == screen_width &&
                      image.top >= 0 && image.top < screen_height),
      y_(image.top),
      y_end_(image.top + image.height) {
    if (rows_follow_on_) {
        // enter_row saves nothing in this mode, so all rows the run can reach are saved here.
        const std::ptrdiff_t from = std::ptrdiff_t{screen_width} * top_;
        std::copy(screen_ + from, screen_ + screen_bytes, screen_before_ + from);
    }
    enter_row();  // past_bottom stays false until a row has been finished
}

Cursor Raster::put_across_edges(Cursor at, const std::uint16_t* values, std::int64_t count) {
    std::int64_t x = run_x_ + (at.dest - run_dest_);
    if (rows_follow_on_ && x >= screen_width) {
        // The run went on across the ends of whole rows.
        y_ += static_cast<int>(x / screen_width);
        // An x of 2 * screen_width + 5 has moved y_ down two rows and leaves column 5.
        x %= screen_width;
        row_ = screen_ + std::ptrdiff_t{screen_width} * y_;
    }
    for (;;) {
        const std::int64_t span = std::min(count, x_end_ - x);
        if (row_ != nullptr) {
            // With x = -3 and span = 10, from is 0 and to at most 7: values 3 to 9 land in columns
            // 0 to 6.
            const std::int64_t from = std::max<std::int64_t>(x, 0);
            const std::int64_t to = std::min<std::int64_t>(x + span, screen_width);
            if (from < to) copy_low_bytes(row_ + from, values + (from - x), to - from);
        }
        x += span;
        if (x == x_end_) {
            next_row();
            x = left_;
        }
        count -= span;
        if (count == 0) return open_run(x);
        values += span;
    }
}

Cursor Raster::open_run(std::int64_t x) {
    run_x_ = x;
    run_dest_ = screen_;
    const std::int64_t open_end = std::min<std::int64_t>(x_end_, screen_width);
    // Zero room sends the next put back through put_across_edges, which still counts the columns
    // of dropped pixels.
    if (row_ == nullptr || x < 0 || x >= open_end) return {run_dest_, 0};
    run_dest_ = row_ + x;
    if (rows_follow_on_) return {run_dest_, screen_ + screen_bytes - run_dest_};
    return {run_dest_, open_end - x};
}

void Raster::next_row() {
    if (interlaced_) {
        y_ += step_;
        // In an image 3 rows high, y_ - top_ goes from 0 past 8 and 4 to 2, then past 6 to 1. Pass
        // 4 ends the search.
        while (y_ >= y_end_ && pass_ < 4) {
            ++pass_;
            if (pass_ == 1) {
                y_ = top_ + 4;
                step_ = 8;
            } else if (pass_ == 2) {
                y_ = top_ + 2;
                step_ = 4;
            } else if (pass_ == 3) {
                y_ = top_ + 1;
                step_ = 2;
            }
        }
    } else {
        ++y_;
    }
    past_bottom_ = y_ > screen_height - 1;
    enter_row();
}

void Raster::enter_row() {
    row_ = y_ >= 0 && y_ < screen_height ? screen_ + screen_width * y_ : nullptr;
    if (row_ != nullptr && !rows_follow_on_)
        std::copy_n(row_, screen_width, screen_before_ + (row_ - screen_));
}

}  // namespace updrift::decoding
