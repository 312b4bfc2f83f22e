/*
 * Turns palette pixels into ARGB rows at the window's size in two passes, first across, then down.
 * update() compares the picture with the one it remembers, remakes the wide row of each changed
 * screen row and returns the runs of shown rows that draw on them; make_rows() then builds those
 * rows from the wide rows. So make_rows() needs an update() before it, and its runs must lie
 * within the size given there. The taps tell both passes which source pixels to mix.
 */
#include "backends/window/cores/screen_scaler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace updrift {

namespace {

// Red and blue in one multiplication, green in another.
std::uint32_t blend(std::uint32_t a, std::uint32_t b, int weight) {
    if (weight == 0 || a == b) return a;
    const auto to = static_cast<std::uint32_t>(weight);
    const std::uint32_t from = 256 - to;
    // The weights add up to 256, so the sums still fit in 32 bits: 0xFF00FF * 256 is 0xFF00FF00.
    // The shift drops red's fraction into green's bits, which the masks below clear.
    const std::uint32_t red_blue = ((a & 0xFF00FFu) * from + (b & 0xFF00FFu) * to) >> 8;
    const std::uint32_t green = ((a & 0x00FF00u) * from + (b & 0x00FF00u) * to) >> 8;
    return 0xFF000000u | (red_blue & 0xFF00FFu) | (green & 0x00FF00u);
}

}  // namespace

std::array<std::uint32_t, 256> argb_colours(const Palette& palette) {
    const auto rgb = eight_bit_colours(palette);
    std::array<std::uint32_t, 256> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i)
        colours[i] = 0xFF000000u | std::uint32_t{rgb[i][0]} << 16 | std::uint32_t{rgb[i][1]} << 8 |
                     rgb[i][2];
    return colours;
}

// Pixel centres of the shown row, in the enlarged picture's pixels, as a
// linear scale from the whole multiple down to the shown size places them.
std::vector<ScreenScaler::Tap> ScreenScaler::taps(int source_size, int shown_size) {
    std::vector<Tap> result(static_cast<std::size_t>(std::max(0, shown_size)));
    if (shown_size <= 0) return result;
    // Rounded up, so the enlarged picture is never smaller than the shown one; source_size must be
    // above 0. For 320 shown at 800, block is 3, enlarged 960 and step 1.2. Shown pixel 2 then has
    // its centre at 2.5, between enlarged pixels 2 and 3, so it mixes source pixels 0 and 1 with
    // weight 128.
    const int block = std::max(1, (shown_size + source_size - 1) / source_size);
    const int enlarged = source_size * block;
    const double step = static_cast<double>(enlarged) / shown_size;
    for (int i = 0; i < shown_size; ++i) {
        const double centre = std::clamp((i + 0.5) * step - 0.5, 0.0, enlarged - 1.0);
        const int near = static_cast<int>(std::floor(centre));
        const int far = std::min(near + 1, enlarged - 1);
        Tap& tap = result[static_cast<std::size_t>(i)];
        tap.first = near / block;
        tap.second = far / block;
        tap.weight =
            tap.first == tap.second ? 0 : static_cast<int>(std::lround((centre - near) * 256));
    }
    return result;
}

void ScreenScaler::make_taps(PixelSize size) {
    if (size == size_) return;
    size_ = size;
    column_taps_ = taps(screen_width, size.width);
    row_taps_ = taps(screen_height, size.height);
    const auto width = static_cast<std::size_t>(size.width);
    // A new vector, not assign: a smaller window gives the memory back.
    wide_rows_ = std::vector<std::uint32_t>(static_cast<std::size_t>(screen_height) * width);
    // The new wide rows are blank, so the next comparison must count every screen row as changed
    // to fill them.
    has_picture_ = false;
}

void ScreenScaler::find_changed_screen_rows(std::span<const std::uint8_t> pixels,
                                            const Palette& palette) {
    // A new palette can recolour a row whose pixel bytes are the same, which comparing the bytes
    // would miss.
    const bool everything = !has_picture_ || palette != last_palette_;
    last_pixels_.resize(pixels.size());
    for (std::size_t y = 0; y < screen_row_changed_.size(); ++y) {
        const std::uint8_t* row = pixels.data() + y * screen_width;
        std::uint8_t* last_row = last_pixels_.data() + y * screen_width;
        screen_row_changed_[y] = everything || std::memcmp(row, last_row, screen_width) != 0;
        if (screen_row_changed_[y]) std::memcpy(last_row, row, screen_width);
    }
    last_palette_ = palette;
    has_picture_ = true;
}

void ScreenScaler::make_wide_row(int y, const std::uint8_t* source,
                                 const std::array<std::uint32_t, 256>& colours) {
    const auto width = static_cast<std::size_t>(size_.width);
    std::uint32_t* wide = wide_rows_.data() + static_cast<std::size_t>(y) * width;
    for (std::size_t x = 0; x < width; ++x) {
        const Tap& tap = column_taps_[x];
        // Palette indices cannot be mixed, so each is looked up first and the colours are blended.
        const std::uint32_t colour = colours[source[tap.first]];
        wide[x] = tap.weight == 0 ? colour : blend(colour, colours[source[tap.second]], tap.weight);
    }
}

void ScreenScaler::make_shown_row(int y, std::uint32_t* row) const {
    const auto width = static_cast<std::size_t>(size_.width);
    const Tap& tap = row_taps_[static_cast<std::size_t>(y)];
    const std::uint32_t* first = wide_rows_.data() + static_cast<std::size_t>(tap.first) * width;
    if (tap.weight == 0) {
        std::memcpy(row, first, width * sizeof(std::uint32_t));
        return;
    }
    const std::uint32_t* second = wide_rows_.data() + static_cast<std::size_t>(tap.second) * width;
    for (std::size_t x = 0; x < width; ++x) row[x] = blend(first[x], second[x], tap.weight);
}

const std::vector<RowSpan>& ScreenScaler::update(std::span<const std::uint8_t> pixels,
                                                 const Palette& palette, PixelSize size) {
    changed_runs_.clear();
    // Leaves the remembered picture alone, so changes made while the window has no area show up in
    // the next update that has one.
    if (size.width <= 0 || size.height <= 0) return changed_runs_;
    make_taps(size);
    find_changed_screen_rows(pixels, palette);
    const std::array<std::uint32_t, 256> colours = argb_colours(palette);
    for (int y = 0; y < screen_height; ++y) {
        if (screen_row_changed_[static_cast<std::size_t>(y)])
            make_wide_row(y, pixels.data() + static_cast<std::size_t>(y) * screen_width, colours);
    }
    for (int y = 0; y < size.height; ++y) {
        const Tap& tap = row_taps_[static_cast<std::size_t>(y)];
        // A shown row where two blocks meet draws on two screen rows, and a change in either can
        // alter it.
        if (!screen_row_changed_[static_cast<std::size_t>(tap.first)] &&
            !screen_row_changed_[static_cast<std::size_t>(tap.second)]) {
            continue;
        }
        // Changed rows 2, 3, 4 and 7 give the runs {2, 5} and {7, 8}.
        if (!changed_runs_.empty() && changed_runs_.back().end == y) {
            ++changed_runs_.back().end;
        } else {
            changed_runs_.push_back({y, y + 1});
        }
    }
    return changed_runs_;
}

void ScreenScaler::make_rows(RowSpan rows, std::uint32_t* out, int pitch_pixels) const {
    for (int y = rows.first; y < rows.end; ++y)
        make_shown_row(y, out + static_cast<std::ptrdiff_t>(y - rows.first) * pitch_pixels);
}

void ScreenScaler::scale(std::span<const std::uint8_t> pixels, const Palette& palette,
                         PixelSize size, std::uint32_t* out, int pitch_pixels) {
    // Without this, update() would leave out the unchanged rows, and out would not get the whole
    // picture.
    forget();
    for (const RowSpan& rows : update(pixels, palette, size))
        make_rows(rows, out + static_cast<std::ptrdiff_t>(rows.first) * pitch_pixels, pitch_pixels);
}

}  // namespace updrift
