// What the benchmarks share: each benchmark repeated, all of them
// interleaved in random order, and a table of ratios at the end made from
// the fastest repetition of each. The machine the figures come from is
// shared, so a slow repetition says more about the neighbours than about the
// code; peers measured in the same run, side by side, stay comparable.
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace updrift::bench {

// CPU time per iteration of the fastest repetition, by benchmark name.
class FastestTimes {
public:
    void note(const std::string& name, double ns) {
        auto [at, added] = ns_.emplace(name, ns);
        if (!added) at->second = std::min(at->second, ns);
    }
    // 0 when the benchmark did not run.
    double ns(const std::string& name) const {
        const auto at = ns_.find(name);
        return at == ns_.end() ? 0 : at->second;
    }

private:
    std::map<std::string, double> ns_;
};

template <typename Function, typename... Args>
benchmark::internal::Benchmark* add(const std::string& name, Function&& function, Args&&... args) {
    return benchmark::RegisterBenchmark(name.c_str(), std::forward<Function>(function),
                                        std::forward<Args>(args)...)
        ->ComputeStatistics("min", [](const std::vector<double>& times) {
            return *std::min_element(times.begin(), times.end());
        });
}

class FastestReporter : public benchmark::ConsoleReporter {
public:
    explicit FastestReporter(FastestTimes& fastest) : fastest_(fastest) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool single = run.run_type == Run::RT_Iteration;
            if (single || run.aggregate_name == "min")
                fastest_.note(run.run_name.function_name, run.GetAdjustedCPUTime());
        }
    }

private:
    FastestTimes& fastest_;
};

// Runs every benchmark added, 10 times each, interleaved; the command line
// may say otherwise (--benchmark_repetitions=N and so on). Then prints the
// table.
inline int run(int argc, char** argv, const std::function<void(const FastestTimes&)>& table) {
    std::vector<std::string> arguments = {
        argv[0], "--benchmark_repetitions=10", "--benchmark_enable_random_interleaving=true",
        "--benchmark_min_time=0.05", "--benchmark_report_aggregates_only=true"};
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    std::vector<char*> pointers;
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    int count = static_cast<int>(pointers.size());
    benchmark::Initialize(&count, pointers.data());
    if (benchmark::ReportUnrecognizedArguments(count, pointers.data())) return 1;
    FastestTimes fastest;
    FastestReporter reporter(fastest);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    table(fastest);
    return 0;
}

// A fresh folder under the temporary folder, removed at the end.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& prefix) {
        path_ = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (!::mkdtemp(path_.data())) {
            std::perror("mkdtemp");
            path_.clear();
        }
    }
    ~ScratchDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace updrift::bench
