// The 320 x 200, 256-colour screen, its palette and the colour ports.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "host/host.h"
#include "platform/internal.h"
#include "platform/platform.h"

namespace updrift {

Display display;

namespace {

std::uint64_t pixels_read = 0;

}  // namespace

std::uint64_t pixel_reads() { return pixels_read; }

int whole_number(double value) {
    if (!(value > -32768.0)) return -32768;  // NaN lands here too
    if (value > 32767.0) return 32767;
    // Adding 2^52 leaves no bits below the units, so the sum is rounded to a
    // whole number, ties to even, as every sum is; taking it away again is
    // exact. The same as nearbyint, without a call into the maths library.
    constexpr double units_only = 4503599627370496.0;  // 2^52
    const double rounded =
        value >= 0 ? (value + units_only) - units_only : (value - units_only) + units_only;
    return static_cast<int>(rounded);
}

namespace {

bool on_screen(int x, int y) { return x >= 0 && x < screen_width && y >= 0 && y < screen_height; }

void set_pixel(int x, int y, std::uint8_t colour) {
    if (on_screen(x, y)) display.pixels[y * screen_width + x] = colour;
}

std::uint8_t colour_index(float colour) {
    return static_cast<std::uint8_t>(whole_number(colour) & 0xFF);
}

}  // namespace

void enter_graphics_mode() {
    if (display.graphics_mode) return;
    display.graphics_mode = true;
    display.pixels.fill(0);
    display.palette = default_palette;
    display.cursor_row = 1;
    display.cursor_column = 1;
    display.text_colour = default_text_colour;
}

void reset_palette() { display.palette = default_palette; }

void clear_screen() {
    display.pixels.fill(0);
    display.cursor_row = 1;
    display.cursor_column = 1;
}

void draw_line(float x1, float y1, float x2, float y2, float colour) {
    int xa = whole_number(x1), ya = whole_number(y1);
    const int xb = whole_number(x2), yb = whole_number(y2);
    // A line wholly beyond one edge draws nothing.
    if ((xa < 0 && xb < 0) || (ya < 0 && yb < 0) || (xa >= screen_width && xb >= screen_width) ||
        (ya >= screen_height && yb >= screen_height))
        return;
    const std::uint8_t c = colour_index(colour);
    const int dx = std::abs(xb - xa), sx = xa < xb ? 1 : -1;
    const int dy = -std::abs(yb - ya), sy = ya < yb ? 1 : -1;
    int error = dx + dy;
    for (;;) {
        set_pixel(xa, ya, c);
        if (xa == xb && ya == yb) break;
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            xa += sx;
        }
        if (twice <= dx) {
            error += dx;
            ya += sy;
        }
    }
}

void fill_box(float x1, float y1, float x2, float y2, float colour) {
    const int left = std::max(0, std::min(whole_number(x1), whole_number(x2)));
    const int right = std::min(screen_width - 1, std::max(whole_number(x1), whole_number(x2)));
    const int top = std::max(0, std::min(whole_number(y1), whole_number(y2)));
    const int bottom = std::min(screen_height - 1, std::max(whole_number(y1), whole_number(y2)));
    if (left > right) return;
    const std::uint8_t c = colour_index(colour);
    // A row at a time: a whole-screen fill comes before every picture.
    for (int y = top; y <= bottom; ++y)
        std::fill_n(display.pixels.begin() + y * screen_width + left, right - left + 1, c);
}

int read_pixel(float x, float y) {
    ++pixels_read;
    const int px = whole_number(x), py = whole_number(y);
    if (!on_screen(px, py)) return -1;
    return display.pixels[py * screen_width + px];
}

SpriteBuffer capture(float x1, float y1, float x2, float y2) {
    const int left = std::min(whole_number(x1), whole_number(x2));
    const int right = std::max(whole_number(x1), whole_number(x2));
    const int top = std::min(whole_number(y1), whole_number(y2));
    const int bottom = std::max(whole_number(y1), whole_number(y2));
    if (!on_screen(left, top) || !on_screen(right, bottom))
        stop_program("Illegal function call", "capture");
    SpriteBuffer buffer;
    buffer.width = right - left + 1;
    buffer.height = bottom - top + 1;
    buffer.pixels.reserve(static_cast<std::size_t>(buffer.width * buffer.height));
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            buffer.pixels.push_back(display.pixels[y * screen_width + x]);
    return buffer;
}

void draw_sprite(float x, float y, const SpriteBuffer& buffer) {
    const int left = whole_number(x), top = whole_number(y);
    if (left < 0 || top < 0 || left + buffer.width > screen_width ||
        top + buffer.height > screen_height)
        stop_program("Illegal function call", "draw_sprite");
    for (int row = 0; row < buffer.height; ++row)
        std::copy_n(buffer.pixels.begin() + row * buffer.width, buffer.width,
                    display.pixels.begin() + (top + row) * screen_width + left);
}

namespace {

// One 6-bit value at the write index; the index moves on after blue. Index
// and component are the display's, held by the caller meanwhile.
void put_colour_value(int& index, int& component, std::uint8_t value) {
    display.palette[static_cast<std::size_t>(index)][static_cast<std::size_t>(component)] =
        value & 63;
    if (++component == 3) {
        component = 0;
        index = (index + 1) & 0xFF;
    }
}

}  // namespace

void port_out(std::uint16_t port, std::uint8_t value) {
    switch (port) {
    case 0x3C8:  // write index: the next three values go to this entry
        display.dac_index = value;
        display.dac_component = 0;
        break;
    case 0x3C9: put_colour_value(display.dac_index, display.dac_component, value); break;
    default:  // 0x3C7 sets the read index, which changes no colour
        break;
    }
}

// A whole colour table goes to 0x3C9 with index and component held in
// registers, not reloaded from the display for every value.
void port_out_bytes(std::uint16_t port, const std::uint8_t* values, std::size_t count) {
    if (port != 0x3C9) {
        for (std::size_t i = 0; i < count; ++i) port_out(port, values[i]);
        return;
    }
    int index = display.dac_index;
    int component = display.dac_component;
    for (std::size_t i = 0; i < count; ++i) put_colour_value(index, component, values[i]);
    display.dac_index = index;
    display.dac_component = component;
}

}  // namespace updrift
