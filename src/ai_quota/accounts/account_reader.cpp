#include "ai_quota/accounts/account_reader.hpp"

namespace mizzlet::ai_quota {

QuotaItem observed_item(std::uint64_t now_ms) {
    QuotaItem item;
    item.last_seen_ms = now_ms;
    item.source = "local-obs";
    item.data_origin = "local-jsonl";
    return item;
}

QuotaItem observed_item(const ai_monitor::ToolProfile& tool, const ai_monitor::CardText& card, std::uint64_t now_ms) {
    QuotaItem item = observed_item(now_ms);
    item.provider = tool.id;
    item.name = tool.name;
    item.color = tool.color;
    item.cycle = tool.cycle;
    item.strengths = card.strengths;
    item.note = card.note;
    return item;
}

DiscoveredAccounts one_account(QuotaItem item, bool shown) {
    DiscoveredAccounts found;
    (shown ? found.shown : found.candidates).push_back(std::move(item));
    return found;
}

std::uint64_t rolling_window_start(std::uint64_t now_ms) {
    return now_ms > kRollingWindowMs ? now_ms - kRollingWindowMs : 0;
}

}  // namespace mizzlet::ai_quota
