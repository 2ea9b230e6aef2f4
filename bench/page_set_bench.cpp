// The embedded page set as windows and the bridge pay for it: a lookup of the largest file
// (three.js) and the OBS address served (the pet page), each beside a fresh decompression of the
// same file, which is what every load paid before files were kept decompressed.
#include <benchmark/benchmark.h>

#include "config/page_set.hpp"
#include "support/comparing_reporter.hpp"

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

constexpr mizzlet::bench_support::Comparison kComparisons[] = {
    {"three.js lookup (kept decompressed vs decompressed each time)", "BM_LookupLargestPage",
     "BM_DecompressLargestPage"},
    {"serve /obs, the pet page (a copy of the kept file vs decompressing it)", "BM_ServeObsAddress",
     "BM_DecompressPetPage"},
};

}  // namespace

int main(int argc, char** argv) { return mizzlet::bench_support::run_with_comparisons(argc, argv, kComparisons); }
