// How fast the game's loader shows a full-screen picture, against giflib
// decoding the same file into memory (DGifSlurp), for a noisy 320 x 200
// picture and the game's own four pictures.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "picture/picture.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"

namespace {

using namespace updrift;

// Every pixel a random one of 256 colours: LZW's worst case, short strings
// and a table that fills up again and again.
bool write_noisy_picture(const std::string& path) {
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<GifColorType> colours(256);
    for (GifColorType& colour : colours)
        colour = {static_cast<GifByteType>(byte(random)), static_cast<GifByteType>(byte(random)),
                  static_cast<GifByteType>(byte(random))};
    std::vector<GifPixelType> row(screen_width);
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (!gif) return false;
    ColorMapObject* map = GifMakeMapObject(256, colours.data());
    bool written =
        EGifPutScreenDesc(gif, screen_width, screen_height, 8, 0, map) == GIF_OK &&
        EGifPutImageDesc(gif, 0, 0, screen_width, screen_height, false, nullptr) == GIF_OK;
    for (int y = 0; y < screen_height && written; ++y) {
        for (GifPixelType& pixel : row) pixel = static_cast<GifPixelType>(byte(random));
        written = EGifPutLine(gif, row.data(), screen_width) == GIF_OK;
    }
    GifFreeMapObject(map);
    return EGifCloseFile(gif, &error) == GIF_OK && written;
}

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
        if (!gif || DGifSlurp(gif) != GIF_OK) {
            state.SkipWithError("giflib cannot read the picture");
            if (gif) DGifCloseFile(gif, &error);
            break;
        }
        benchmark::DoNotOptimize(gif->SavedImages[0].RasterBits);
        DGifCloseFile(gif, &error);
    }
    state.SetItemsProcessed(state.iterations() * screen_bytes);
}

// Prints, after the usual table, giflib's time over load_image's for each
// picture: above 1 the loader is the faster. With repetitions the medians
// are compared.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.error_occurred || (run.run_type != Run::RT_Iteration && !median)) continue;
            const std::string& name = run.run_name.function_name;
            const std::size_t slash = name.find('/');
            if (slash == std::string::npos) continue;
            std::map<std::string, double>& times =
                name.compare(0, slash, "load_image") == 0 ? loader_ns_ : giflib_ns_;
            const std::string picture = name.substr(slash + 1);
            if (median || times.count(picture) == 0) times[picture] = run.GetAdjustedRealTime();
        }
    }
    void Finalize() override {
        for (const auto& [picture, loader_ns] : loader_ns_) {
            const auto giflib = giflib_ns_.find(picture);
            if (giflib == giflib_ns_.end() || loader_ns <= 0) continue;
            std::printf("%-8s giflib time / load_image time: %.2f\n", picture.c_str(),
                        giflib->second / loader_ns);
        }
        ConsoleReporter::Finalize();
    }

private:
    std::map<std::string, double> loader_ns_;
    std::map<std::string, double> giflib_ns_;
};

void add_benchmarks(const std::string& picture, const std::string& path) {
    benchmark::RegisterBenchmark(("load_image/" + picture).c_str(), show_with_load_image, path);
    benchmark::RegisterBenchmark(("giflib_slurp/" + picture).c_str(), decode_with_giflib, path);
}

}  // namespace

int main(int argc, char** argv) {
    std::string scratch =
        (std::filesystem::temp_directory_path() / "updrift-bench-XXXXXX").string();
    if (!::mkdtemp(scratch.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string noisy = scratch + "/noise.efx";
    if (!write_noisy_picture(noisy)) {
        std::fprintf(stderr, "cannot write %s\n", noisy.c_str());
        return 1;
    }
    add_benchmarks("noise", noisy);
    for (const char* picture : {"title", "main", "high", "sprites"}) {
        const std::filesystem::path path =
            std::filesystem::path(UPDRIFT_GAME_DIR) / (std::string(picture) + ".efx");
        if (std::filesystem::exists(path)) add_benchmarks(picture, path.string());
        else std::fprintf(stderr, "%s not found: build game_data first\n", path.c_str());
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    return 0;
}
