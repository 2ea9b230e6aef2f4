// Lookup and decompression of the largest embedded page file (three.js), as a window load pays it.
#include <benchmark/benchmark.h>

#include "config/page_set.hpp"

using namespace mizzlet::config;

static void BM_LookupLargestPage(benchmark::State& state) {
    for (auto _ : state) {
        auto bytes = lookup_page(embedded_pages(), "/vendor/three.module.js");
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_LookupLargestPage)->Unit(benchmark::kMillisecond);

static void BM_ServePetPageAddress(benchmark::State& state) {
    for (auto _ : state) {
        auto page = serve_page(embedded_pages(), "/updater.html?autoCheck=1");
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(BM_ServePetPageAddress);

BENCHMARK_MAIN();
