#include "ai_monitor/usage/parsed_log_cache.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

namespace mizzlet::ai_monitor {

namespace {

// Below this much to parse, starting threads costs more than it saves.
constexpr std::uint64_t kSpreadMinBytes = 4u << 20;
constexpr unsigned kMaxThreads = 8;

}  // namespace

void run_spread(std::size_t count, std::uint64_t total_bytes, const std::function<void(std::size_t)>& work) {
    unsigned threads = std::min<unsigned>(std::max(1u, std::thread::hardware_concurrency()), kMaxThreads);
    if (count < 2 || total_bytes < kSpreadMinBytes || threads < 2) {
        for (std::size_t i = 0; i < count; ++i) work(i);
        return;
    }
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, count));
    std::atomic<std::size_t> next{0};
    auto drain = [&] {
        for (std::size_t i = next++; i < count; i = next++) work(i);
    };
    std::vector<std::jthread> helpers;
    helpers.reserve(threads - 1);
    for (unsigned t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(drain);
        } catch (const std::exception&) {
            break;  // no thread to be had: this one does the rest
        }
    }
    drain();
}

}  // namespace mizzlet::ai_monitor
