#include "ai_quota/account_reader.hpp"

namespace mizzlet::ai_quota {

QuotaItem observed_item(std::uint64_t now_ms) {
    QuotaItem item;
    item.last_seen_ms = now_ms;
    item.source = "local-obs";
    item.data_origin = "local-jsonl";
    return item;
}

std::uint64_t rolling_window_start(std::uint64_t now_ms) {
    return now_ms > kRollingWindowMs ? now_ms - kRollingWindowMs : 0;
}

}  // namespace mizzlet::ai_quota
