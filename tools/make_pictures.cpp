// Draws the game's four pictures (title, main, high, sprites) in code and
// writes them as .efx files, and writes the first high-score file when there
// is none yet.
//
//   make_pictures DIR                 the pictures and, if missing, dats.qel
//   make_pictures --record-only DIR   only dats.qel, if missing
//   make_pictures --icons DIR FILE    the game's icon: hicolor PNGs under DIR,
//                                     and FILE, a C++ source with the window's copy
//   make_pictures --web-icons DIR     the web page's icons: icon-192.png and
//                                     icon-512.png in DIR
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "backends/window/cores/window_icon.h"
#include "platform/font.h"
#include "tooling/efx_writer.h"

namespace updrift {
namespace {

constexpr int width = 320;
constexpr int height = 200;

using Rgb8 = efx::Rgb8;
using Palette8 = std::array<Rgb8, 256>;

struct Canvas {
    std::array<std::uint8_t, width * height> pixels{};
};

// ---- The palette, shared by all four pictures ----
// Colour 0 is the cleared screen, 15 all text, 255 the danger line. Colours
// 0 and 1 are empty space in a round, 2 to 254 hold the figure up.
namespace colour {
constexpr std::uint8_t black = 0;
// 1 to 14: a night blue, slates, and accents for text and panels.
constexpr std::uint8_t slate_dark = 2;
constexpr std::uint8_t slate = 3;
constexpr std::uint8_t slate_light = 4;
constexpr std::uint8_t mist = 5;
constexpr std::uint8_t cream = 14;
constexpr std::uint8_t white = 15;
constexpr std::uint8_t sky_first = 16;  // 64 steps, night at the top to dusk
constexpr int sky_steps = 64;
constexpr std::uint8_t block_first = 80;  // 16 steps, dark to light
constexpr int block_steps = 16;
// The figure, 96 to 107.
constexpr std::uint8_t helmet_dark = 96;
constexpr std::uint8_t helmet = 97;
constexpr std::uint8_t helmet_light = 98;
constexpr std::uint8_t visor_dark = 99;
constexpr std::uint8_t visor = 100;
constexpr std::uint8_t visor_shine = 101;
constexpr std::uint8_t suit_dark = 102;
constexpr std::uint8_t suit = 103;
constexpr std::uint8_t suit_light = 104;
constexpr std::uint8_t boot = 105;
constexpr std::uint8_t boot_light = 106;
constexpr std::uint8_t glove = 107;
constexpr std::uint8_t letter_first = 112;  // 24 steps, pale gold to ember
constexpr int letter_steps = 24;
constexpr std::uint8_t letter_outline = 136;
constexpr std::uint8_t letter_shadow = 137;
constexpr std::uint8_t grey_first = 144;  // 16 steps, near black to near white
constexpr int grey_steps = 16;
constexpr std::uint8_t panel_first = 160;  // 32 steps, light blue to deep blue
constexpr int panel_steps = 32;
constexpr std::uint8_t glow_first = 192;  // 32 steps, black to hot red
constexpr int glow_steps = 32;
constexpr std::uint8_t star_first = 224;  // 8 steps, dim to bright
constexpr int star_steps = 8;
constexpr std::uint8_t brass_first = 232;  // 8 steps, dark to light
constexpr int brass_steps = 8;
constexpr std::uint8_t key_face = 240;
constexpr std::uint8_t key_side = 241;
constexpr std::uint8_t key_edge = 242;
constexpr std::uint8_t key_label = 243;
constexpr std::uint8_t danger = 255;
}  // namespace colour

struct ColourStop {
    int at;  // step within the ramp
    Rgb8 rgb;
};

void fill_ramp(Palette8& palette, int first, int steps, const std::vector<ColourStop>& stops) {
    for (int step = 0; step < steps; ++step) {
        std::size_t upper = 1;
        while (upper + 1 < stops.size() && stops[upper].at < step) ++upper;
        const ColourStop& a = stops[upper - 1];
        const ColourStop& b = stops[upper];
        const double t = std::clamp(double(step - a.at) / double(b.at - a.at), 0.0, 1.0);
        for (int channel = 0; channel < 3; ++channel) {
            const double value = a.rgb[channel] + t * (b.rgb[channel] - a.rgb[channel]);
            palette[first + step][channel] = std::uint8_t(value + 0.5);
        }
    }
}

Palette8 make_palette() {
    Palette8 palette{};
    // clang-format off
    const std::array<Rgb8, 16> base = {{
        {0, 0, 0},         {10, 12, 28},      {44, 48, 80},     {76, 84, 124},
        {128, 140, 184},   {188, 198, 228},   {255, 204, 64},   {255, 140, 40},
        {88, 220, 255},    {36, 150, 172},    {112, 224, 124},  {136, 24, 40},
        {255, 124, 156},   {164, 128, 228},   {255, 240, 176},  {255, 255, 255},
    }};
    // clang-format on
    for (int i = 0; i < 16; ++i) palette[i] = base[i];
    fill_ramp(palette, colour::sky_first, colour::sky_steps,
              {{0, {4, 4, 20}},
               {22, {20, 14, 56}},
               {40, {64, 30, 96}},
               {53, {156, 56, 108}},
               {63, {252, 148, 84}}});
    fill_ramp(palette, colour::block_first, colour::block_steps,
              {{0, {8, 28, 48}}, {7, {28, 124, 156}}, {15, {196, 252, 255}}});
    // clang-format off
    const std::array<Rgb8, 12> figure = {{
        {152, 56, 20},   {244, 136, 36},  {255, 212, 112}, {16, 48, 104},
        {60, 168, 236},  {216, 252, 255}, {176, 48, 72},   {236, 84, 108},
        {255, 164, 176}, {56, 52, 88},    {116, 108, 156}, {232, 232, 244},
    }};
    // clang-format on
    for (int i = 0; i < 12; ++i) palette[colour::helmet_dark + i] = figure[i];
    fill_ramp(
        palette, colour::letter_first, colour::letter_steps,
        {{0, {255, 252, 212}}, {7, {255, 212, 68}}, {15, {255, 128, 28}}, {23, {196, 36, 44}}});
    palette[colour::letter_outline] = {36, 8, 24};
    palette[colour::letter_shadow] = {14, 6, 30};
    fill_ramp(palette, colour::grey_first, colour::grey_steps,
              {{0, {12, 14, 26}}, {15, {232, 236, 252}}});
    fill_ramp(palette, colour::panel_first, colour::panel_steps,
              {{0, {88, 132, 224}}, {12, {40, 64, 156}}, {31, {12, 16, 60}}});
    fill_ramp(palette, colour::glow_first, colour::glow_steps,
              {{0, {0, 0, 0}}, {12, {72, 0, 12}}, {26, {204, 16, 20}}, {31, {255, 96, 64}}});
    fill_ramp(palette, colour::star_first, colour::star_steps,
              {{0, {60, 64, 110}}, {7, {248, 248, 255}}});
    fill_ramp(palette, colour::brass_first, colour::brass_steps,
              {{0, {96, 52, 0}}, {7, {255, 236, 140}}});
    palette[colour::key_face] = {228, 228, 236};
    palette[colour::key_side] = {150, 150, 172};
    palette[colour::key_edge] = {64, 64, 88};
    palette[colour::key_label] = {24, 28, 56};
    // The spare entries up to 254 carry on the sky's dusk into embers.
    fill_ramp(palette, 244, 11, {{0, {255, 180, 110}}, {10, {255, 236, 200}}});
    palette[colour::danger] = {255, 16, 16};
    return palette;
}

// ---- Drawing ----

void put_pixel(Canvas& canvas, int x, int y, std::uint8_t c) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    canvas.pixels[std::size_t(y * width + x)] = c;
}

void fill_rect(Canvas& canvas, int x, int y, int w, int h, std::uint8_t c) {
    for (int row = y; row < y + h; ++row)
        for (int column = x; column < x + w; ++column) put_pixel(canvas, column, row, c);
}

// An ordered 4 x 4 dither, so that a ramp of a few dozen colours spreads
// smoothly over a hundred rows and more.
int dither_threshold_16(int x, int y) {
    static constexpr std::array<int, 16> bayer = {0, 8,  2, 10, 12, 4, 14, 6,
                                                  3, 11, 1, 9,  15, 7, 13, 5};
    return bayer[std::size_t((y & 3) * 4 + (x & 3))];
}

// Rows y0 to y1 - 1 run through the ramp from its first step to its last.
void fill_vertical_ramp(Canvas& canvas, int x0, int x1, int y0, int y1, int first, int steps) {
    for (int y = y0; y < y1; ++y) {
        const double position = double(y - y0) * (steps - 1) / std::max(1, y1 - y0 - 1);
        const int step = int(position);
        const int fraction_16 = int((position - step) * 16);
        for (int x = x0; x < x1; ++x) {
            const int dithered =
                std::min(steps - 1, step + (fraction_16 > dither_threshold_16(x, y) ? 1 : 0));
            put_pixel(canvas, x, y, std::uint8_t(first + dithered));
        }
    }
}

// A small repeatable random sequence, so every build draws the same stars.
struct Lcg {
    std::uint32_t state;
};

int next_random(Lcg& lcg, int below) {
    lcg.state = lcg.state * 1664525u + 1013904223u;
    return int((lcg.state >> 8) % std::uint32_t(below));
}

void draw_stars(Canvas& canvas, std::uint32_t seed, int count, int y_end) {
    Lcg lcg{seed};
    for (int i = 0; i < count; ++i) {
        const int x = next_random(lcg, width);
        const int y = next_random(lcg, y_end);
        // Fainter towards the horizon.
        const int brightness = std::max(0, next_random(lcg, colour::star_steps) - 3 * y / y_end);
        put_pixel(canvas, x, y, std::uint8_t(colour::star_first + brightness));
        if (brightness == colour::star_steps - 1 && next_random(lcg, 3) == 0) {
            const auto twinkle = std::uint8_t(colour::star_first + 3);
            put_pixel(canvas, x - 1, y, twinkle);
            put_pixel(canvas, x + 1, y, twinkle);
            put_pixel(canvas, x, y - 1, twinkle);
            put_pixel(canvas, x, y + 1, twinkle);
        }
    }
}

// The night sky with stars over rows 0 to y_end - 1.
void draw_sky(Canvas& canvas, int y_end, std::uint32_t star_seed, int star_count) {
    fill_vertical_ramp(canvas, 0, width, 0, y_end, colour::sky_first, colour::sky_steps);
    draw_stars(canvas, star_seed, star_count, y_end * 2 / 3);
}

// The red glow of the danger line along the bottom of the screen.
void draw_danger_glow(Canvas& canvas, int glow_rows) {
    const int top = height - glow_rows;
    fill_vertical_ramp(canvas, 0, width, top, height - 2, colour::glow_first, colour::glow_steps);
    fill_rect(canvas, 0, height - 2, width, 2, colour::danger);
}

// Far hills against the dusk: two ridges, the nearer one darker.
void draw_hills(Canvas& canvas, int base_y) {
    for (int x = 0; x < width; ++x) {
        const double far_ridge = 10 + 6 * std::sin(x * 0.045 + 1.3) + 3 * std::sin(x * 0.13);
        const double near_ridge = 4 + 5 * std::sin(x * 0.031 + 4.0) + 2 * std::sin(x * 0.19 + 0.5);
        for (int y = base_y - int(far_ridge); y < base_y; ++y)
            put_pixel(canvas, x, y, colour::sky_first + 18);
        for (int y = base_y - int(std::max(0.0, near_ridge)); y < base_y; ++y)
            put_pixel(canvas, x, y, colour::letter_shadow);
    }
}

// ---- Text in the game's 8 x 8 font ----

int font_text_width(std::string_view text, int scale) { return int(text.size()) * 8 * scale; }

void draw_font_text(Canvas& canvas, std::string_view text, int x, int y, int scale,
                    std::uint8_t c) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto code = std::uint8_t(text[i]);
        if (code >= font_glyphs.size()) continue;
        const Glyph& glyph = font_glyphs[code];
        for (int row = 0; row < 8; ++row)
            for (int column = 0; column < 8; ++column)
                if (glyph[std::size_t(row)] & (0x80 >> column))
                    fill_rect(canvas, x + (int(i) * 8 + column) * scale, y + row * scale, scale,
                              scale, c);
    }
}

void draw_font_text_shadowed(Canvas& canvas, std::string_view text, int x, int y, int scale,
                             std::uint8_t c, std::uint8_t shadow) {
    draw_font_text(canvas, text, x + scale, y + scale, scale, shadow);
    draw_font_text(canvas, text, x, y, scale, c);
}

void draw_font_text_centred(Canvas& canvas, std::string_view text, int centre_x, int y, int scale,
                            std::uint8_t c, std::uint8_t shadow) {
    draw_font_text_shadowed(canvas, text, centre_x - font_text_width(text, scale) / 2, y, scale, c,
                            shadow);
}

// ---- Large letters, drawn on a 5 x 7 grid (I is narrower) ----

using BigGlyph = std::array<std::string_view, 7>;

const BigGlyph& big_glyph(char letter) {
    static const std::array<BigGlyph, 26> letters = {{
        {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"},  // A
        {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."},  // B
        {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."},  // C
        {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."},  // D
        {"#####", "#....", "#....", "####.", "#....", "#....", "#####"},  // E
        {"#####", "#....", "#....", "####.", "#....", "#....", "#...."},  // F
        {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".###."},  // G
        {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"},  // H
        {"###", ".#.", ".#.", ".#.", ".#.", ".#.", "###"},                // I
        {"..###", "...#.", "...#.", "...#.", "#..#.", "#..#.", ".##.."},  // J
        {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"},  // K
        {"#....", "#....", "#....", "#....", "#....", "#....", "#####"},  // L
        {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"},  // M
        {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"},  // N
        {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."},  // O
        {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."},  // P
        {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"},  // Q
        {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"},  // R
        {".###.", "#...#", "#....", ".###.", "....#", "#...#", ".###."},  // S
        {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."},  // T
        {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."},  // U
        {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."},  // V
        {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#"},  // W
        {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"},  // X
        {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."},  // Y
        {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"},  // Z
    }};
    static const BigGlyph space = {"...", "...", "...", "...", "...", "...", "..."};
    if (letter < 'A' || letter > 'Z') return space;
    return letters[std::size_t(letter - 'A')];
}

int big_text_width(std::string_view text, int scale) {
    int cells = 0;
    for (char letter : text) cells += int(big_glyph(letter)[0].size()) + 1;
    return std::max(0, cells - 1) * scale;
}

// The letters as a mask of whole pixels over a box around the text.
struct Mask {
    int x0 = 0;
    int y0 = 0;
    int w = 0;
    int h = 0;
    std::vector<std::uint8_t> set;
};

bool mask_at(const Mask& mask, int x, int y) {
    const int mx = x - mask.x0;
    const int my = y - mask.y0;
    if (mx < 0 || my < 0 || mx >= mask.w || my >= mask.h) return false;
    return mask.set[std::size_t(my * mask.w + mx)] != 0;
}

Mask big_text_mask(std::string_view text, int x, int y, int scale) {
    Mask mask{x, y, big_text_width(text, scale), 7 * scale, {}};
    mask.set.assign(std::size_t(mask.w * mask.h), 0);
    int cell_x = 0;
    for (char letter : text) {
        const BigGlyph& glyph = big_glyph(letter);
        for (int row = 0; row < 7; ++row)
            for (int column = 0; column < int(glyph[std::size_t(row)].size()); ++column) {
                if (glyph[std::size_t(row)][std::size_t(column)] != '#') continue;
                for (int py = 0; py < scale; ++py)
                    for (int px = 0; px < scale; ++px)
                        mask.set[std::size_t((row * scale + py) * mask.w +
                                             (cell_x + column) * scale + px)] = 1;
            }
        cell_x += int(glyph[0].size()) + 1;
    }
    return mask;
}

// Pixels set within `reach` steps of (x, y) in one direction, up to reach.
int run_length(const Mask& mask, int x, int y, int dx, int dy, int reach) {
    int steps = 0;
    while (steps < reach && mask_at(mask, x + dx * (steps + 1), y + dy * (steps + 1))) ++steps;
    return steps;
}

// Large letters: a drop shadow, a dark outline, then a fill that runs down
// the letter ramp, lit from the top left and shaded at the bottom right.
void draw_big_text(Canvas& canvas, std::string_view text, int x, int y, int scale) {
    const Mask mask = big_text_mask(text, x, y, scale);
    const int shadow_offset = std::max(2, scale / 2);
    const int bevel = std::max(1, scale / 3);
    for (int py = y - 1; py <= y + mask.h + shadow_offset; ++py)
        for (int px = x - 1; px <= x + mask.w + shadow_offset; ++px)
            if (mask_at(mask, px - shadow_offset, py - shadow_offset))
                put_pixel(canvas, px, py, colour::letter_shadow);
    for (int py = y - 1; py <= y + mask.h; ++py)
        for (int px = x - 1; px <= x + mask.w; ++px) {
            bool near = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) near = near || mask_at(mask, px + dx, py + dy);
            if (near) put_pixel(canvas, px, py, colour::letter_outline);
        }
    for (int py = y; py < y + mask.h; ++py)
        for (int px = x; px < x + mask.w; ++px) {
            if (!mask_at(mask, px, py)) continue;
            const double position = double(py - y) * (colour::letter_steps - 1) / (mask.h - 1);
            int step = int(position);
            if (int((position - step) * 16) > dither_threshold_16(px, py)) ++step;
            const bool lit = run_length(mask, px, py, 0, -1, bevel) < bevel ||
                             run_length(mask, px, py, -1, 0, bevel) < bevel;
            const bool shaded = run_length(mask, px, py, 0, 1, bevel) < bevel ||
                                run_length(mask, px, py, 1, 0, bevel) < bevel;
            if (lit && !shaded) step -= 6;
            if (shaded && !lit) step += 6;
            step = std::clamp(step, 0, colour::letter_steps - 1);
            put_pixel(canvas, px, py, std::uint8_t(colour::letter_first + step));
        }
}

void draw_big_text_centred(Canvas& canvas, std::string_view text, int y, int scale) {
    draw_big_text(canvas, text, (width - big_text_width(text, scale)) / 2, y, scale);
}

// ---- The figures of the game ----
// Drawn from letter pictures; '.' is colour 0. The figure keeps a border of
// colour 0 on all four sides and the block a bottom row of colour 0: a
// figure drawn one step further on covers its old image but for that row or
// column, which is then already clear.

std::uint8_t figure_colour(char code) {
    switch (code) {
    case 'h': return colour::helmet_dark;
    case 'H': return colour::helmet;
    case 'L': return colour::helmet_light;
    case 'v': return colour::visor_dark;
    case 'V': return colour::visor;
    case 'W': return colour::visor_shine;
    case 's': return colour::suit_dark;
    case 'S': return colour::suit;
    case 'T': return colour::suit_light;
    case 'b': return colour::boot;
    case 'B': return colour::boot_light;
    case 'g': return colour::glove;
    default: return colour::black;
    }
}

constexpr std::array<std::string_view, 10> figure_picture = {
    "..........", "...LHHh...", "..LHHHHh..", "..WVVVVv..", "..hvVVvh..",
    "...hhhh...", ".gsTSSSsg.", "...TSSs...", "..bB..Bb..", "..........",
};
constexpr int figure_width = 10;
constexpr int figure_height = 10;

// Block colours: steps of the block ramp, '.' colour 0.
constexpr std::array<std::string_view, 15> block_picture = {
    ".CEEEEEEEEEEEEEEEEEEEEEEEEEEC.", "CEFFFFFFFFFFFFFFFFFFFFFFFFFFEC",
    "ADDDDDDDDDDDDDDDDDDDDDDDDDDDDA", "8BBBBBBBBBBBBBBBBBBBBBBBBBBBB8",
    "799E9999999999999999999999E997", "799599999999999999999999995997",
    "788888888888888888888888888887", "633333333333333333333333333336",
    "6AAAAAAAAAAAAAAAAAAAAAAAAAAAA6", "677E7777777777777777777777E776",
    "577477777777777777777777774775", "566666666666666666666666666665",
    "455555555555555555555555555554", ".1222222222222222222222222221.",
    "..............................",
};
constexpr int block_width = 30;
constexpr int block_height = 15;

std::uint8_t block_colour(char code) {
    if (code >= '0' && code <= '9') return std::uint8_t(colour::block_first + (code - '0'));
    if (code >= 'A' && code <= 'F') return std::uint8_t(colour::block_first + 10 + (code - 'A'));
    return colour::black;
}

// With transparent true, colour 0 pixels leave the canvas as it is.
void draw_figure(Canvas& canvas, int x, int y, int scale, bool transparent) {
    for (int row = 0; row < figure_height; ++row)
        for (int column = 0; column < figure_width; ++column) {
            const std::uint8_t c =
                figure_colour(figure_picture[std::size_t(row)][std::size_t(column)]);
            if (transparent && c == colour::black) continue;
            fill_rect(canvas, x + column * scale, y + row * scale, scale, scale, c);
        }
}

void draw_block(Canvas& canvas, int x, int y, int scale, bool transparent) {
    for (int row = 0; row < block_height; ++row)
        for (int column = 0; column < block_width; ++column) {
            const std::string_view line = block_picture[std::size_t(row)];
            const char code = std::size_t(column) < line.size() ? line[std::size_t(column)] : '.';
            const std::uint8_t c = block_colour(code);
            if (transparent && c == colour::black) continue;
            fill_rect(canvas, x + column * scale, y + row * scale, scale, scale, c);
        }
}

// Faint streaks under a block, the trace of its drift upwards.
void draw_drift_trail(Canvas& canvas, int x, int y, int w, int length) {
    for (int column = x + 3; column < x + w - 3; column += 4)
        for (int row = 0; row < length; ++row) {
            if ((row + column) % 3 == 0) continue;
            const int fade =
                std::max(0, colour::star_steps - 1 - (row * colour::star_steps) / length - 2);
            if (fade > 0)
                put_pixel(canvas, column, y + row, std::uint8_t(colour::star_first + fade / 2));
        }
}

// ---- Frames and panels ----

// A raised frame: light top and left, dark bottom and right, `thickness`
// pixels wide, around the box (x, y, w, h), which is filled with `inside`.
void draw_frame(Canvas& canvas, int x, int y, int w, int h, int thickness, std::uint8_t inside) {
    for (int ring = 0; ring < thickness; ++ring) {
        const int fx = x - thickness + ring;
        const int fy = y - thickness + ring;
        const int fw = w + 2 * (thickness - ring);
        const int fh = h + 2 * (thickness - ring);
        const auto light = std::uint8_t(colour::grey_first + 13 - 3 * ring);
        const auto dark = std::uint8_t(colour::grey_first + 4 - ring);
        fill_rect(canvas, fx, fy, fw, 1, light);
        fill_rect(canvas, fx, fy, 1, fh, light);
        fill_rect(canvas, fx, fy + fh - 1, fw, 1, dark);
        fill_rect(canvas, fx + fw - 1, fy, 1, fh, dark);
    }
    fill_rect(canvas, x, y, w, h, inside);
}

// A rounded panel with a blue ramp, a bright rim and a soft shadow.
void draw_panel(Canvas& canvas, int x, int y, int w, int h) {
    for (int row = 0; row < h; ++row)
        for (int column = 0; column < w; ++column) {
            const bool corner = (row == 0 || row == h - 1) && (column == 0 || column == w - 1);
            if (!corner) put_pixel(canvas, x + column + 3, y + row + 3, colour::letter_shadow);
        }
    fill_vertical_ramp(canvas, x + 1, x + w - 1, y + 1, y + h - 1, colour::panel_first,
                       colour::panel_steps);
    fill_rect(canvas, x + 1, y, w - 2, 1, colour::slate_light);
    fill_rect(canvas, x, y + 1, 1, h - 2, colour::slate_light);
    fill_rect(canvas, x + 1, y + h - 1, w - 2, 1, colour::slate_dark);
    fill_rect(canvas, x + w - 1, y + 1, 1, h - 2, colour::slate_dark);
    fill_rect(canvas, x + 2, y + 1, w - 4, 1, colour::mist);
}

// A key cap with a digit on it, as on the keyboard.
void draw_key_cap(Canvas& canvas, int x, int y, char label) {
    constexpr int size = 24;
    fill_rect(canvas, x + 1, y, size - 2, size, colour::key_edge);
    fill_rect(canvas, x, y + 1, size, size - 2, colour::key_edge);
    fill_rect(canvas, x + 1, y + 1, size - 2, size - 2, colour::key_side);
    fill_rect(canvas, x + 3, y + 2, size - 6, size - 7, colour::key_face);
    const std::string text(1, label);
    draw_font_text(canvas, text, x + 4, y + 3, 2, colour::key_label);
}

// ---- The four pictures ----

Canvas draw_title() {
    Canvas canvas;
    draw_sky(canvas, 200, 7, 150);
    draw_hills(canvas, 175);
    draw_danger_glow(canvas, 25);
    // Rising blocks from bottom left to top right, the figure on the
    // highest one, all at twice the game's size.
    struct Place {
        int x, y;
    };
    const std::array<Place, 4> blocks = {{{26, 150}, {92, 128}, {168, 108}, {240, 134}}};
    for (const Place& place : blocks) draw_drift_trail(canvas, place.x, place.y + 30, 60, 22);
    for (const Place& place : blocks) draw_block(canvas, place.x, place.y, 2, true);
    draw_figure(canvas, 168 + 20, 108 - 18, 2, true);
    draw_big_text_centred(canvas, "UPDRIFT", 18, 7);
    draw_font_text_centred(canvas, "ride the rising blocks", 160, 76, 1, colour::cream,
                           colour::letter_shadow);
    draw_font_text_centred(canvas, "Press any key", 160, 176, 1, colour::white,
                           colour::letter_shadow);
    return canvas;
}

// The menu also teaches the game in two lines: how to steer, and what ends
// a round.
Canvas draw_main() {
    Canvas canvas;
    draw_sky(canvas, 200, 11, 120);
    draw_hills(canvas, 180);
    draw_danger_glow(canvas, 20);
    draw_block(canvas, 12, 96, 1, true);
    draw_figure(canvas, 22, 87, 1, true);
    draw_block(canvas, 280, 70, 1, true);
    draw_big_text_centred(canvas, "UPDRIFT", 8, 4);
    struct Choice {
        char key;
        std::string_view text;
    };
    const std::array<Choice, 3> choices = {{{'1', "PLAY"}, {'2', "HIGH SCORE"}, {'3', "QUIT"}}};
    for (std::size_t i = 0; i < choices.size(); ++i) {
        const int y = 46 + int(i) * 32;
        draw_panel(canvas, 52, y, 216, 26);
        draw_key_cap(canvas, 60, y + 1, choices[i].key);
        draw_font_text_shadowed(canvas, choices[i].text, 96, y + 5, 2, colour::white,
                                colour::letter_shadow);
    }
    draw_font_text_centred(canvas, "Steer with the left and right arrows.", 160, 146, 1,
                           colour::white, colour::letter_shadow);
    draw_font_text_centred(canvas, "Red line, top and sides are deadly.", 160, 158, 1,
                           colour::white, colour::letter_shadow);
    draw_font_text_centred(canvas, "Press 1, 2 or 3", 160, 180, 1, colour::cream,
                           colour::letter_shadow);
    return canvas;
}

// A cup for the high-score screen, from the brass ramp ('1' dark to '8'
// light).
constexpr std::array<std::string_view, 18> trophy_picture = {
    "..8888888886666666666..", "55456778876655433222233", "5.4567788766554332222.3",
    ".5.45677876654432222.3.", ".5.45677876654432222.3.", "..5545678776543322233..",
    ".....4677876543222.....", "......46787654222......", "........4786422........",
    "..........562..........", "..........562..........", "..........562..........",
    ".........57632.........", ".......467764322.......", "......88888666666......",
    "......46787654222......", "......46787654222......", ".....4222222222222.....",
};

void draw_trophy(Canvas& canvas, int x, int y) {
    for (int row = 0; row < int(trophy_picture.size()); ++row) {
        const std::string_view line = trophy_picture[std::size_t(row)];
        for (int column = 0; column < int(line.size()); ++column) {
            const char code = line[std::size_t(column)];
            if (code < '1' || code > '8') continue;
            put_pixel(canvas, x + column, y + row,
                      std::uint8_t(colour::brass_first + (code - '1')));
        }
    }
}

// The game prints the best name on text row 14, centred on column 21 (at
// most 11 characters: columns 15 to 25), and the score on row 21, centred on
// column 20 (columns 13 to 28), in white on black cells. The frames around
// those places stay black inside and are centred on the screen.
int cell_x(int column) { return 8 * (column - 1); }
int cell_y(int row) { return 8 * (row - 1); }

Canvas draw_high() {
    Canvas canvas;
    draw_sky(canvas, 200, 23, 110);
    draw_hills(canvas, 186);
    draw_danger_glow(canvas, 14);
    draw_big_text_centred(canvas, "HIGH SCORE", 12, 4);
    draw_trophy(canvas, 149, 54);
    const int name_top = cell_y(14) - 6;
    draw_font_text_centred(canvas, "BEST PLAYER", 160, name_top - 15, 1, colour::cream,
                           colour::letter_shadow);
    draw_frame(canvas, cell_x(14), name_top, cell_x(28) - cell_x(14), 20, 3, colour::black);
    const int score_top = cell_y(21) - 6;
    draw_font_text_centred(canvas, "SCORE", 160, score_top - 15, 1, colour::cream,
                           colour::letter_shadow);
    draw_frame(canvas, cell_x(11), score_top, cell_x(31) - cell_x(11), 20, 3, colour::black);
    draw_font_text_centred(canvas, "Press any key", 160, 184, 1, colour::white,
                           colour::letter_shadow);
    return canvas;
}

// The sheet: the three figures at the places the round captures them from
// (player (0,0)-(9,9), block (10,0)-(39,14), blank (10,50)-(39,64)), and
// beside them, for whoever opens the sheet, enlarged views and the palette.
Canvas draw_sprites() {
    Canvas canvas;
    draw_figure(canvas, 0, 0, 1, false);
    draw_block(canvas, 10, 0, 1, false);
    fill_rect(canvas, 10, 50, 30, 15, colour::black);
    // Thin corner marks around the three places, outside them.
    const std::uint8_t mark = colour::grey_first + 6;
    fill_rect(canvas, 0, 11, 10, 1, mark);
    fill_rect(canvas, 10, 16, 30, 1, mark);
    fill_rect(canvas, 41, 0, 1, 15, mark);
    fill_rect(canvas, 10, 48, 30, 1, mark);
    fill_rect(canvas, 10, 66, 30, 1, mark);
    fill_rect(canvas, 8, 50, 1, 15, mark);
    fill_rect(canvas, 41, 50, 1, 15, mark);
    draw_font_text(canvas, "UPDRIFT sprites", 56, 4, 1, colour::white);
    draw_frame(canvas, 58, 20, 44, 44, 2, colour::black);
    draw_figure(canvas, 60, 22, 4, false);
    draw_font_text(canvas, "player", 56, 70, 1, colour::slate_light);
    draw_font_text(canvas, "10x10", 56, 80, 1, colour::slate);
    draw_frame(canvas, 130, 20, 124, 64, 2, colour::black);
    draw_block(canvas, 132, 22, 4, false);
    draw_font_text(canvas, "block", 128, 90, 1, colour::slate_light);
    draw_font_text(canvas, "30x15", 176, 90, 1, colour::slate);
    draw_font_text(canvas, "blank", 0, 70, 1, colour::slate_light);
    draw_font_text(canvas, "30x15", 0, 80, 1, colour::slate);
    // The palette, 16 x 16 swatches.
    draw_font_text(canvas, "palette", 56, 108, 1, colour::slate_light);
    for (int index = 0; index < 256; ++index)
        fill_rect(canvas, 56 + (index % 16) * 13, 120 + (index / 16) * 5, 12, 4,
                  std::uint8_t(index));
    return canvas;
}

// ---- The icon ----
// The figure on a block against the dusk, the danger line below: drawn in
// the game's own colours at 32 x 32, then enlarged or reduced by averaging
// the area each icon pixel covers, so that 16, 64, 128 and 256 px stay crisp.
// 48 px is no whole multiple of 32 and would blur, so it is drawn at its own
// size, with the block's drift trail in the room it has.

constexpr int icon_art_size = 32;
constexpr int large_icon_art_size = 48;
constexpr std::array<int, 6> icon_sizes = {16, 32, 48, 64, 128, 256};

struct Rgba {
    double red = 0, green = 0, blue = 0, alpha = 0;  // colour premultiplied by alpha, 0 to 1
};
struct IconArt {
    int size = 0;
    std::vector<Rgba> pixels;  // size x size
};

bool inside_rounded_square(int x, int y, int size) {
    const int r = size * 3 / 16;
    const double cx = std::clamp(x + 0.5, double(r), double(size - r));
    const double cy = std::clamp(y + 0.5, double(r), double(size - r));
    return std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= r;
}

void draw_small_icon_scene(Canvas& canvas) {
    const int n = icon_art_size;
    fill_vertical_ramp(canvas, 0, n, 0, n - 4, colour::sky_first + 8, colour::sky_steps - 8);
    fill_vertical_ramp(canvas, 0, n, n - 4, n - 1, colour::glow_first + 8, colour::glow_steps - 8);
    fill_rect(canvas, 0, n - 2, n, 2, colour::danger);
    constexpr std::array<std::pair<int, int>, 4> stars = {{{5, 4}, {24, 3}, {28, 9}, {9, 10}}};
    for (const auto& [x, y] : stars)
        put_pixel(canvas, x, y, std::uint8_t(colour::star_first + colour::star_steps - 1));
    draw_block(canvas, 1, 14, 1, true);
    draw_figure(canvas, 11, 5, 1, true);
}

void draw_large_icon_scene(Canvas& canvas) {
    const int n = large_icon_art_size;
    fill_vertical_ramp(canvas, 0, n, 0, n - 6, colour::sky_first + 8, colour::sky_steps - 8);
    fill_vertical_ramp(canvas, 0, n, n - 6, n - 1, colour::glow_first + 8, colour::glow_steps - 8);
    fill_rect(canvas, 0, n - 3, n, 3, colour::danger);
    constexpr std::array<std::pair<int, int>, 6> stars = {
        {{7, 6}, {36, 4}, {42, 13}, {13, 15}, {24, 7}, {4, 24}}};
    for (const auto& [x, y] : stars)
        put_pixel(canvas, x, y, std::uint8_t(colour::star_first + colour::star_steps - 1));
    draw_block(canvas, 9, 22, 1, true);
    draw_drift_trail(canvas, 9, 22 + block_height, block_width, 6);
    draw_figure(canvas, 19, 13, 1, true);
}

IconArt draw_icon_art(int size) {
    Canvas canvas;
    if (size == large_icon_art_size) draw_large_icon_scene(canvas);
    else draw_small_icon_scene(canvas);
    const Palette8 palette = make_palette();
    IconArt art{size, std::vector<Rgba>(std::size_t(size) * std::size_t(size))};
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            if (!inside_rounded_square(x, y, size)) continue;
            const Rgb8& rgb = palette[canvas.pixels[std::size_t(y * width + x)]];
            art.pixels[std::size_t(y * size + x)] = {rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0,
                                                     1};
        }
    return art;
}

// Each icon pixel the average of the art it covers, weighed by area.
std::vector<std::uint8_t> icon_rgba(const IconArt& art, int size) {
    const double per_pixel = double(art.size) / size;
    const auto overlap = [](double a0, double a1, double b0, double b1) {
        return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
    };
    std::vector<std::uint8_t> rgba(std::size_t(size) * std::size_t(size) * 4);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double x0 = x * per_pixel, x1 = x0 + per_pixel;
            const double y0 = y * per_pixel, y1 = y0 + per_pixel;
            Rgba sum;
            for (int sy = int(y0); sy < int(std::ceil(y1)); ++sy)
                for (int sx = int(x0); sx < int(std::ceil(x1)); ++sx) {
                    const double w = overlap(x0, x1, sx, sx + 1) * overlap(y0, y1, sy, sy + 1);
                    const Rgba& p = art.pixels[std::size_t(sy * art.size + sx)];
                    sum = {sum.red + w * p.red, sum.green + w * p.green, sum.blue + w * p.blue,
                           sum.alpha + w * p.alpha};
                }
            const double area = per_pixel * per_pixel;
            const double alpha = sum.alpha / area;
            const auto byte = [](double v) {
                return std::uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255));
            };
            std::uint8_t* out = &rgba[(std::size_t(y) * std::size_t(size) + std::size_t(x)) * 4];
            out[0] = alpha > 0 ? byte(sum.red / sum.alpha) : 0;
            out[1] = alpha > 0 ? byte(sum.green / sum.alpha) : 0;
            out[2] = alpha > 0 ? byte(sum.blue / sum.alpha) : 0;
            out[3] = byte(alpha);
        }
    return rgba;
}

bool write_rgba_png(const std::filesystem::path& path, const std::vector<std::uint8_t>& rgba,
                    int size) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(size);
    image.height = png_uint_32(size);
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr)) {
        std::fprintf(stderr, "make_pictures: %s: %s\n", path.c_str(), image.message);
        return false;
    }
    return true;
}

// The window's icon as a byte table, for a program to carry inside itself.
bool write_icon_source(const std::filesystem::path& path, const std::vector<std::uint8_t>& rgba) {
    std::ofstream out(path, std::ios::binary);
    out << "// Made by make_pictures --icons: the game's icon, " << window_icon_size << " x "
        << window_icon_size << " pixels.\n"
        << "#include \"backends/window/cores/window_icon.h\"\n\n"
        << "namespace updrift {\n\n"
        << "const std::array<std::uint8_t, window_icon_bytes> window_icon_rgba = {\n";
    for (std::size_t i = 0; i < rgba.size(); ++i)
        out << int(rgba[i]) << (i % 16 == 15 ? ",\n" : ",");
    out << "};\n\n}  // namespace updrift\n";
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_pictures: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

bool write_icons(const std::filesystem::path& dir, const std::filesystem::path& source) {
    const IconArt art = draw_icon_art(icon_art_size);
    const IconArt large_art = draw_icon_art(large_icon_art_size);
    bool ok = true;
    for (const int size : icon_sizes) {
        const std::string size_name = std::to_string(size) + "x" + std::to_string(size);
        const std::filesystem::path folder = dir / "hicolor" / size_name / "apps";
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        const IconArt& drawn = size == large_icon_art_size ? large_art : art;
        ok = write_rgba_png(folder / "updrift.png", icon_rgba(drawn, size), size) && ok;
    }
    return write_icon_source(source, icon_rgba(art, window_icon_size)) && ok;
}

// The same pixels as write_rgba_png, through a colour table where at most
// 256 colours appear: a fraction of the bytes, for a page sent over the
// network.
bool write_indexed_png(const std::filesystem::path& path, const std::vector<std::uint8_t>& rgba,
                       int size) {
    std::vector<std::array<std::uint8_t, 4>> colours;
    std::vector<std::uint8_t> indices(rgba.size() / 4);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        const std::array<std::uint8_t, 4> colour = {rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2],
                                                    rgba[i * 4 + 3]};
        auto found = std::find(colours.begin(), colours.end(), colour);
        if (found == colours.end()) {
            if (colours.size() == 256) return write_rgba_png(path, rgba, size);
            found = colours.insert(colours.end(), colour);
        }
        indices[i] = std::uint8_t(found - colours.begin());
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(size);
    image.height = png_uint_32(size);
    image.format = PNG_FORMAT_RGBA_COLORMAP;
    image.colormap_entries = png_uint_32(colours.size());
    if (!png_image_write_to_file(&image, path.c_str(), 0, indices.data(), 0, colours.data())) {
        std::fprintf(stderr, "make_pictures: %s: %s\n", path.c_str(), image.message);
        return false;
    }
    return true;
}

// The installable web page's icons, at the sizes a web app manifest asks for:
// both whole multiples of the 32 px art.
bool write_web_icons(const std::filesystem::path& dir) {
    const IconArt art = draw_icon_art(icon_art_size);
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    bool ok = true;
    for (const int size : {192, 512}) {
        const std::string name = "icon-" + std::to_string(size) + ".png";
        ok = write_indexed_png(dir / name, icon_rgba(art, size), size) && ok;
    }
    return ok;
}

// ---- Writing ----

// A file written whole or not at all: one that a failed write cut short is
// removed, so that no build takes it for a picture.
bool write_whole_file(const std::filesystem::path& path, const std::string& bytes,
                      std::string& error) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    for (std::size_t done = 0; done < bytes.size() && error.empty();) {
        const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) error = std::strerror(errno);
        if (written == 0) error = "no room for more bytes";
        if (written > 0) done += std::size_t(written);
    }
    if (close(fd) != 0 && error.empty()) error = std::strerror(errno);
    if (error.empty()) return true;
    unlink(path.c_str());
    return false;
}

bool write_efx(const std::filesystem::path& path, const Canvas& canvas, const Palette8& palette,
               const efx::EfxOptions& options) {
    std::string bytes, error;
    if (efx::write_efx_bytes({width, height, canvas.pixels, palette}, options, bytes, error) &&
        write_whole_file(path, bytes, error))
        return true;
    std::fprintf(stderr, "make_pictures: %s: %s\n", path.c_str(), error.c_str());
    return false;
}

// The high-score file the game comes with: an empty name and a score of 0.
// It holds a player's record once the game has run, so an existing file is
// never replaced.
bool write_first_record(const std::filesystem::path& dir) {
    const std::filesystem::path path = dir / "dats.qel";
    if (std::filesystem::exists(path)) return true;
    std::ofstream out(path, std::ios::binary);
    out << "\r\n 0 \r\n";
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_pictures: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

bool write_pictures(const std::filesystem::path& dir) {
    const Palette8 palette = make_palette();
    bool ok = write_efx(dir / "title.efx", draw_title(), palette, {true, false, "Updrift title"});
    ok = write_efx(dir / "main.efx", draw_main(), palette, {false, false, ""}) && ok;
    ok = write_efx(dir / "high.efx", draw_high(), palette, {true, true, ""}) && ok;
    ok = write_efx(dir / "sprites.efx", draw_sprites(), palette, {true, false, ""}) && ok;
    return ok;
}

}  // namespace
}  // namespace updrift

int main(int argc, char** argv) {
    if (argc == 4 && std::string_view(argv[1]) == "--icons")
        return updrift::write_icons(argv[2], argv[3]) ? 0 : 1;
    if (argc == 3 && std::string_view(argv[1]) == "--web-icons")
        return updrift::write_web_icons(argv[2]) ? 0 : 1;
    const std::string_view usage =
        "usage: make_pictures [--record-only] DIR\n       make_pictures --icons DIR FILE.cpp\n"
        "       make_pictures --web-icons DIR\n";
    const bool record_only = argc == 3 && std::string_view(argv[1]) == "--record-only";
    if (!(argc == 2 || record_only)) {
        std::fputs(usage.data(), stderr);
        return 2;
    }
    const std::filesystem::path dir = argv[argc - 1];
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        std::fprintf(stderr, "make_pictures: %s: %s\n", dir.c_str(), error.message().c_str());
        return 1;
    }
    bool ok = record_only || updrift::write_pictures(dir);
    ok = updrift::write_first_record(dir) && ok;
    return ok ? 0 : 1;
}
