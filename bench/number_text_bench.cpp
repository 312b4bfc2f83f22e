// How fast number_text writes a score, the way it does (whole numbers by
// their integer digits), against the way every float can be written (its
// exact decimal expansion), on the same values in the same run:
//
//   taskset -c 2 build-bench/bench/number_text_bench
//
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "platform/internal.h"
#include "platform/platform.h"

namespace {

using namespace updrift;

// Scores as rounds make them: whole numbers, mostly below 10,000,000.
std::vector<float> scores() {
    std::mt19937 random(5);
    std::uniform_int_distribution<int> score(0, 9999999);
    std::vector<float> values(4096);
    for (float& value : values) value = static_cast<float>(score(random));
    return values;
}

// Numbers with a fraction, which both ways write from the expansion.
std::vector<float> fractions() {
    std::mt19937 random(6);
    std::uniform_real_distribution<float> number(-1000, 1000);
    std::vector<float> values(4096);
    for (float& value : values) value = number(random);
    return values;
}

void write_texts(benchmark::State& state, std::string (*write)(float),
                 const std::vector<float>& values) {
    std::size_t next = 0;
    for (auto _ : state) {
        std::string text = write(values[next]);
        benchmark::DoNotOptimize(text.data());
        next = (next + 1) % values.size();
    }
    state.SetItemsProcessed(state.iterations());
}

void print_table(const bench::FastestTimes& fastest) {
    std::printf("\nFastest repetition of each, in nanoseconds per text:\n\n");
    std::printf("%-10s %12s %14s %10s\n", "numbers", "number_text", "by expansion", "ratio");
    for (const char* numbers : {"scores", "fractions"}) {
        const double fast = fastest.ns(std::string("number_text/") + numbers);
        const double general = fastest.ns(std::string("by_expansion/") + numbers);
        if (fast <= 0 || general <= 0) continue;
        std::printf("%-10s %12.1f %14.1f %10.2f\n", numbers, fast, general, general / fast);
    }
    std::printf("\nratio: the expansion's time over number_text's.\n");
}

}  // namespace

int main(int argc, char** argv) {
    static const std::vector<float> score_values = scores();
    static const std::vector<float> fraction_values = fractions();
    bench::add("number_text/scores", write_texts, number_text, score_values);
    bench::add("by_expansion/scores", write_texts, number_text_by_expansion, score_values);
    bench::add("number_text/fractions", write_texts, number_text, fraction_values);
    bench::add("by_expansion/fractions", write_texts, number_text_by_expansion, fraction_values);
    return bench::run(argc, argv, print_table);
}
