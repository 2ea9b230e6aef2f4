// The console reporter of our Google Benchmark programs: the usual table, then every figure
// beside its anchor from the same run, "<name>: <ours> vs <anchor> = <ratio>x".
#pragma once

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace mizzlet::bench_support {

struct Comparison {
    const char* name;
    const char* ours;  // benchmark names
    const char* anchor;
};

// Three digits in the largest unit that keeps the figure at 1 or more (ns at the least).
inline std::string readable(double seconds) {
    constexpr std::pair<double, const char*> kUnits[] = {{1, "s"}, {1e3, "ms"}, {1e6, "us"}, {1e9, "ns"}};
    char text[32] = "";
    for (auto [scale, unit] : kUnits) {
        std::snprintf(text, sizeof text, "%.3g %s", seconds * scale, unit);
        if (seconds * scale >= 1) break;
    }
    return text;
}

class ComparingReporter : public benchmark::ConsoleReporter {
public:
    explicit ComparingReporter(std::span<const Comparison> comparisons)
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular), comparisons_(comparisons) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                seconds_[run.benchmark_name()] =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        ConsoleReporter::ReportRuns(runs);
    }

    void print_comparisons() const {
        for (const Comparison& c : comparisons_) {
            auto ours = seconds_.find(c.ours);
            auto anchor = seconds_.find(c.anchor);
            if (ours == seconds_.end() || anchor == seconds_.end()) continue;  // filtered out
            std::printf("%s: %s vs %s = %.3gx\n", c.name, readable(ours->second).c_str(),
                        readable(anchor->second).c_str(), ours->second / anchor->second);
        }
    }

private:
    std::span<const Comparison> comparisons_;
    std::map<std::string, double> seconds_;
};

// The main of a benchmark program that prints its comparisons after the table.
inline int run_with_comparisons(int argc, char** argv, std::span<const Comparison> comparisons) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ComparingReporter reporter(comparisons);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.print_comparisons();
    return 0;
}

}  // namespace mizzlet::bench_support
