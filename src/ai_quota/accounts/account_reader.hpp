// What every account reader takes and gives. A reader looks at one tool's files in the home
// folder, never changes them, and hands back the accounts it recognised: those meant for the
// board and those the board only offers to add. Readers never fail: what cannot be read
// contributes nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "ai_monitor/tool_profiles.hpp"
#include "ai_quota/records.hpp"

namespace mizzlet::ai_quota {

struct DiscoveredAccounts {
    std::vector<QuotaItem> shown;
    std::vector<QuotaItem> candidates;
};

struct DiscoveryInput {
    std::filesystem::path home;
    std::uint64_t since_ms = 0;  // start of the local day
    std::uint64_t now_ms = 0;
};

using AccountReader = std::function<DiscoveredAccounts(const DiscoveryInput&)>;

// The item a tool reader starts from: nothing measured, observed locally now.
QuotaItem observed_item(std::uint64_t now_ms);
// The same, as one of `tool`'s accounts: provider, name, colour and cycle from the tool's profile,
// strengths and note from `card` (the profile's local or other card).
QuotaItem observed_item(const ai_monitor::ToolProfile& tool, const ai_monitor::CardText& card, std::uint64_t now_ms);

// A reader's one account: shown on the board, or only offered to add.
DiscoveredAccounts one_account(QuotaItem item, bool shown);

// The five hours before now (0 when now is earlier): the rolling window the readers count in.
inline constexpr std::uint64_t kRollingWindowMs = 18'000'000;
std::uint64_t rolling_window_start(std::uint64_t now_ms);

}  // namespace mizzlet::ai_quota
