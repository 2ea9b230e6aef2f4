// The quota refresh benchmark's helper, run by bench/quota_refresh.sh:
//   quota_refresh_tool time HOME SINCE_MS WARM_RUNS
//       one cold quota overview (a fresh process: no log parsed yet), as `get_ai_quotas` builds
//       it: discovery over every tool's files, today's usage, the store merged and saved; then
//       WARM_RUNS more over the unchanged files. Prints "cold_ms warm_median_ms items".
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ai_quota/overview.hpp"
#include "common/time.hpp"

namespace {

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::uint64_t now_ms() { return static_cast<std::uint64_t>(std::max<std::int64_t>(mizzlet::common::unix_now_ms(), 0)); }

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() != 4 || args[0] != "time") {
        std::fprintf(stderr, "usage: quota_refresh_tool time HOME SINCE_MS WARM_RUNS\n");
        return 2;
    }
    const std::filesystem::path home = args[1];
    const std::uint64_t since = std::stoull(args[2]);
    const int warm_runs = std::stoi(args[3]);

    auto start = std::chrono::steady_clock::now();
    auto cold = mizzlet::ai_quota::build_quota_overview(home, since, now_ms());
    const double cold_ms = ms_since(start);
    if (!cold) {
        std::fprintf(stderr, "quota_refresh_tool: %s\n", cold.error().c_str());
        return 1;
    }
    std::vector<double> warm;
    for (int i = 0; i < warm_runs; ++i) {
        start = std::chrono::steady_clock::now();
        auto again = mizzlet::ai_quota::build_quota_overview(home, since, now_ms());
        warm.push_back(ms_since(start));
        if (!again) return 1;
    }
    std::sort(warm.begin(), warm.end());
    std::printf("%.3f %.3f %zu\n", cold_ms, warm.empty() ? 0.0 : warm[warm.size() / 2], cold->items.size());
    return 0;
}
