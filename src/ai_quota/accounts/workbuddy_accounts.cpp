#include "ai_quota/accounts/workbuddy_accounts.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "ai_quota/accounts/discovery_files.hpp"
#include "ai_quota/tool_json.hpp"
#include "common/files.hpp"
#include "common/text.hpp"

namespace mizzlet::ai_quota {

namespace narrow {

template <>
struct Schema<NarrowWorkBuddyCreditSnap> {
    static constexpr std::array fields{
        field<Text, &NarrowWorkBuddyCreditSnap::account_id>("accountId"),
        field<Text, &NarrowWorkBuddyCreditSnap::account_name>("accountName"),
        field<Number, &NarrowWorkBuddyCreditSnap::remaining>("remaining"),
        field<Number, &NarrowWorkBuddyCreditSnap::total>("total"),
        field<Whole<std::uint64_t>, &NarrowWorkBuddyCreditSnap::ts>("ts"),
        field<Text, &NarrowWorkBuddyCreditSnap::variant>("variant"),
    };
};

}  // namespace narrow

namespace {

using ai_monitor::kWorkBuddy;

// The nearest whole number, a tie to the even one; never "-0".
std::string whole(double value) { return fmt::format("{:.0f}", std::nearbyint(value) + 0.0); }

}  // namespace

std::optional<std::vector<NarrowWorkBuddyCreditSnap>> read_workbuddy_snapshots(std::string_view text) {
    auto value = parse_tool_json(text);
    if (!value) return std::nullopt;
    std::vector<NarrowWorkBuddyCreditSnap> snaps;
    if (!narrow::List<narrow::Record<NarrowWorkBuddyCreditSnap>>::read(*value, snaps)) return std::nullopt;
    return snaps;
}

DiscoveredAccounts discover_workbuddy(const DiscoveryInput& input) {
    auto text = common::read_file(input.home / ".wb-switch" / "credit_usage_snapshots.json");
    if (!text) return {};
    auto snaps = read_workbuddy_snapshots(*text);
    if (!snaps) return {};
    DiscoveredAccounts found;
    for (const auto& snap : *snaps) {
        const std::string account(common::trim_unicode(snap.account_id));
        if (account.empty() || !(snap.total > 0)) continue;
        const std::string_view name = common::trim_unicode(snap.account_name);
        const std::string_view variant = common::trim_unicode(snap.variant);

        QuotaItem item = observed_item(kWorkBuddy, kWorkBuddy.local, input.now_ms);
        item.id = std::string(kWorkBuddy.id) + "::" + account;
        item.account_id = account;
        item.account_label = name.empty() ? first_chars(snap.account_id, 8) : std::string(name);
        item.plan = variant.empty() ? "积分快照" : fmt::format("积分快照 ({})", common::to_upper_utf8(variant));
        item.remaining_pct = std::clamp(snap.remaining / snap.total * 100, 0.0, 100.0);
        item.quota_known = true;
        item.window_label = "本地积分快照";
        item.source = "local-live";
        item.usage_detail = fmt::format("余 {} / {} 积分", whole(snap.remaining), whole(snap.total));
        item.data_origin = "wb-switch";
        item.last_seen_ms = snap.ts != 0 ? snap.ts : input.now_ms;
        item.is_active = found.candidates.empty();
        found.candidates.push_back(std::move(item));
    }
    return found;
}

}  // namespace mizzlet::ai_quota
