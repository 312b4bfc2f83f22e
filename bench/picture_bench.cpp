// How fast the game's loader shows a full-screen picture (load_image: file,
// palette, background fill and decoding), against giflib decoding the same
// file into memory and copying it to the screen (DGifSlurp + copy), on the
// game's four pictures and three made here: noise, flat shapes and a
// photo-like picture. Beside them, the floor of the decoder's prefix-chain
// walk (one dependent 16-bit load per pixel), and a picture of one pixel for
// what a load costs besides decoding.
//
// The benchmarks of all pictures run interleaved in random order, repeated;
// the table at the end compares the fastest repetition of each, since the
// machine is shared and slower runs only add noise:
//
//   taskset -c 2 build-bench/bench/updrift_bench
//
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "backends/headless/headless.h"
#include "bench_support.h"
#include "picture/picture.h"
#include "platform/platform.h"

namespace {

using namespace updrift;

// ---- The pictures made here ----

using Pixels = std::vector<GifPixelType>;

// Pixels hold rows of width pixels, as many rows as they fill; the picture
// lies at the top left of a full-size screen.
bool write_picture(const std::string& path, const Pixels& pixels, int width = screen_width) {
    const int height = static_cast<int>(pixels.size()) / width;
    std::mt19937 random(99);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<GifColorType> colours(256);
    for (GifColorType& colour : colours)
        colour = {static_cast<GifByteType>(byte(random)), static_cast<GifByteType>(byte(random)),
                  static_cast<GifByteType>(byte(random))};
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (!gif) return false;
    ColorMapObject* map = GifMakeMapObject(256, colours.data());
    bool written = EGifPutScreenDesc(gif, screen_width, screen_height, 8, 0, map) == GIF_OK &&
                   EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
    for (int y = 0; y < height && written; ++y)
        written =
            EGifPutLine(gif, const_cast<GifPixelType*>(pixels.data()) + y * width, width) == GIF_OK;
    GifFreeMapObject(map);
    return EGifCloseFile(gif, &error) == GIF_OK && written;
}

// Every pixel a random one of 256 colours: LZW's worst case, a code for
// nearly every pixel (62,240 codes) and a table that fills up again and again.
Pixels noise() {
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> byte(0, 255);
    Pixels pixels(screen_bytes);
    for (GifPixelType& pixel : pixels) pixel = static_cast<GifPixelType>(byte(random));
    return pixels;
}

// A few filled shapes on a plain ground: long strings, 1,037 codes.
Pixels flat() {
    Pixels pixels(screen_bytes);
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x) {
            int colour = 17;
            if (x >= 20 && x < 140 && y >= 30 && y < 90) colour = 40;
            if ((x - 220) * (x - 220) + (y - 120) * (y - 120) < 60 * 60) colour = 90;
            if ((x - 70) * (x - 70) + (y - 150) * (y - 150) < 30 * 30) colour = 120;
            if (y >= 170) colour = 3;
            pixels[static_cast<std::size_t>(y * screen_width + x)] =
                static_cast<GifPixelType>(colour);
        }
    return pixels;
}

// Smooth shading with a little grain, as a scanned photograph has: short
// strings, 34,284 codes.
Pixels photo_like() {
    std::mt19937 random(1234);
    std::normal_distribution<double> grain(0, 1.2);
    Pixels pixels(screen_bytes);
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x) {
            const double shade = 128 + 50 * std::sin(x / 23.0) * std::cos(y / 17.0) +
                                 30 * std::sin((x + y) / 41.0) + grain(random);
            pixels[static_cast<std::size_t>(y * screen_width + x)] =
                static_cast<GifPixelType>(std::lround(std::clamp(shade, 0.0, 255.0)));
        }
    return pixels;
}

// One pixel: what a load costs besides decoding (the file, the palette, the
// background fill, the tables).
Pixels one_pixel() { return Pixels(1, 7); }

// ---- The benchmarks ----

// The trace gains a line per load; a fresh start now and then keeps it short.
constexpr std::int64_t loads_per_start = 4096;

void show_with_load_image(benchmark::State& state, const std::string& path) {
    headless::start(headless::Options{});
    std::int64_t loads = 0;
    for (auto _ : state) {
        load_image(path);
        benchmark::DoNotOptimize(display.pixels.data());
        if (++loads % loads_per_start == 0) {
            state.PauseTiming();
            headless::start(headless::Options{});
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * screen_bytes);
}

void decode_with_giflib(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        int error = 0;
        GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
        if (!gif || DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) {
            state.SkipWithError("giflib cannot read the picture");
            if (gif) DGifCloseFile(gif, &error);
            break;
        }
        const GifImageDesc& image = gif->SavedImages[0].ImageDesc;
        std::memcpy(display.pixels.data(), gif->SavedImages[0].RasterBits,
                    std::min<std::size_t>(screen_bytes, std::size_t(image.Width * image.Height)));
        benchmark::DoNotOptimize(display.pixels.data());
        DGifCloseFile(gif, &error);
    }
    state.SetItemsProcessed(state.iterations() * screen_bytes);
}

// One step of a prefix chain per pixel, each waiting for the one before: the
// least time a decoder that walks chains one byte at a time can take.
void walk_floor(benchmark::State& state) {
    std::array<std::uint16_t, 4096> prefix_of{};
    std::vector<std::uint16_t> order(4096);
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint16_t>(i);
    std::shuffle(order.begin() + 1, order.end(), std::mt19937(7));
    for (std::size_t i = 1; i < order.size(); ++i) prefix_of[order[i]] = order[i - 1];
    prefix_of[order[0]] = order.back();  // round and round
    std::size_t walk = order[0];
    for (auto _ : state) {
        for (int step = 0; step < screen_bytes; ++step) walk = prefix_of[walk];
        benchmark::DoNotOptimize(walk);
    }
    state.SetItemsProcessed(state.iterations() * screen_bytes);
}

// ---- The table ----

struct Picture {
    const char* name;
    double wuffs_us;  // Wuffs 0.3, from memory, as measured elsewhere; 0 when none
};

// Wuffs is no Debian package; its figures are quoted from an earlier
// measurement on a machine like this one.
const Picture pictures[] = {{"title", 60},  {"main", 0},  {"high", 0},        {"sprites", 48},
                            {"noise", 279}, {"flat", 19}, {"photo-like", 109}};

void print_table(const bench::FastestTimes& fastest) {
    const double floor_ns = fastest.ns("walk_floor") / screen_bytes;
    std::printf("\nFastest repetition of each, in microseconds per 320 x 200 picture:\n\n");
    std::printf("%-11s %9s %9s %15s %8s %13s %15s\n", "picture", "load_image", "giflib",
                "giflib/loader", "target", "loader/Wuffs", "loader/floor");
    for (const Picture& picture : pictures) {
        const double loader = fastest.ns(std::string("load_image/") + picture.name) / 1000;
        const double giflib = fastest.ns(std::string("giflib_slurp+copy/") + picture.name) / 1000;
        if (loader <= 0 || giflib <= 0) continue;
        const bool games_own =
            std::string_view(picture.name) == "title" || std::string_view(picture.name) == "main" ||
            std::string_view(picture.name) == "high" || std::string_view(picture.name) == "sprites";
        char wuffs[32] = "-";
        if (picture.wuffs_us > 0)
            std::snprintf(wuffs, sizeof wuffs, "%.1f", loader / picture.wuffs_us);
        std::printf("%-11s %9.1f %9.1f %15.2f %8s %13s %15.2f\n", picture.name, loader, giflib,
                    giflib / loader, games_own ? "3x" : "2x", wuffs,
                    loader * 1000 / screen_bytes / floor_ns);
    }
    const double fixed = fastest.ns("load_image/one-pixel") / 1000;
    const double giflib_fixed = fastest.ns("giflib_slurp+copy/one-pixel") / 1000;
    if (fixed > 0 && giflib_fixed > 0)
        std::printf(
            "\nA picture of one pixel (what a load costs besides decoding): %.1f us, "
            "giflib %.1f us.\n",
            fixed, giflib_fixed);
    std::printf("\nThe floor of the walk: %.2f ns per pixel (one dependent load per step).\n",
                floor_ns);
    std::printf("loader/floor: the loader's time per pixel over that floor.\n");
}

void add_benchmarks(const std::string& picture, const std::string& path) {
    bench::add("load_image/" + picture, show_with_load_image, path);
    bench::add("giflib_slurp+copy/" + picture, decode_with_giflib, path);
}

}  // namespace

int main(int argc, char** argv) {
    const bench::ScratchDir scratch("updrift-picture-bench");
    if (!scratch.ok()) return 1;
    const std::tuple<const char*, Pixels (*)(), int> made[] = {
        {"noise", noise, screen_width},
        {"flat", flat, screen_width},
        {"photo-like", photo_like, screen_width},
        {"one-pixel", one_pixel, 1}};
    for (const auto& [name, pixels, width] : made) {
        const std::string path = scratch.path() + "/" + name + ".efx";
        if (!write_picture(path, pixels(), width)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        add_benchmarks(name, path);
    }
    for (const char* picture : {"title", "main", "high", "sprites"}) {
        const std::filesystem::path path =
            std::filesystem::path(UPDRIFT_GAME_DIR) / (std::string(picture) + ".efx");
        if (std::filesystem::exists(path)) add_benchmarks(picture, path.string());
        else std::fprintf(stderr, "%s not found: build game_data first\n", path.c_str());
    }
    bench::add("walk_floor", walk_floor);
    return bench::run(argc, argv, print_table);
}
