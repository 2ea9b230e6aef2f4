// The embedded page set as windows and the bridge pay for it: a lookup of the largest file
// (three.js) and the OBS address served (the pet page), each beside a fresh decompression of the
// same file, which is what every load paid before files were kept decompressed.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "config/page_set.hpp"

using namespace mizzlet::config;

namespace {

void decompress_each_time(benchmark::State& state, const char* path) {
    const PageFileRecord* record = find_page_record(embedded_pages(), path);
    if (record == nullptr) return state.SkipWithError("not in the page set");
    for (auto _ : state) {
        auto bytes = decompress_page(*record);
        benchmark::DoNotOptimize(bytes);
    }
}

void BM_DecompressLargestPage(benchmark::State& state) { decompress_each_time(state, "/vendor/three.module.js"); }
BENCHMARK(BM_DecompressLargestPage)->Unit(benchmark::kMillisecond);

void BM_LookupLargestPage(benchmark::State& state) {
    lookup_page(embedded_pages(), "/vendor/three.module.js");  // the one decompression, untimed
    for (auto _ : state) {
        auto bytes = lookup_page(embedded_pages(), "/vendor/three.module.js");
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_LookupLargestPage)->Unit(benchmark::kMicrosecond);

void BM_DecompressPetPage(benchmark::State& state) { decompress_each_time(state, "/index.html"); }
BENCHMARK(BM_DecompressPetPage)->Unit(benchmark::kMicrosecond);

void BM_ServeObsAddress(benchmark::State& state) {
    serve_page(embedded_pages(), "/obs");  // the one decompression, untimed
    for (auto _ : state) {
        auto page = serve_page(embedded_pages(), "/obs");
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(BM_ServeObsAddress)->Unit(benchmark::kMicrosecond);

// Each figure with its anchor from the same run, in the form every benchmark of `make bench` prints.
struct Comparison {
    const char* name;
    const char* ours;
    const char* anchor;
};
constexpr Comparison kComparisons[] = {
    {"three.js lookup (kept decompressed vs decompressed each time)", "BM_LookupLargestPage", "BM_DecompressLargestPage"},
    {"serve /obs, the pet page (a copy of the kept file vs decompressing it)", "BM_ServeObsAddress", "BM_DecompressPetPage"},
};

// Three digits in the largest unit that keeps the figure at 1 or more (ns at the least).
std::string readable(double seconds) {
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
    ComparingReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                seconds_[run.benchmark_name()] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        ConsoleReporter::ReportRuns(runs);
    }

    void print_comparisons() const {
        for (const Comparison& c : kComparisons) {
            auto ours = seconds_.find(c.ours);
            auto anchor = seconds_.find(c.anchor);
            if (ours == seconds_.end() || anchor == seconds_.end()) continue;  // filtered out
            std::printf("%s: %s vs %s = %.3gx\n", c.name, readable(ours->second).c_str(),
                        readable(anchor->second).c_str(), ours->second / anchor->second);
        }
    }

  private:
    std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ComparingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.print_comparisons();
    return 0;
}
