// WorkBuddy accounts from the credit snapshots a WorkBuddy account switcher keeps: the only
// local source whose accounts carry a measured remaining share.
//   files:   .wb-switch/credit_usage_snapshots.json
//   records: NarrowWorkBuddyCreditSnap
//   reader:  discover_workbuddy
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai_quota/accounts/account_reader.hpp"

namespace mizzlet::ai_quota {

struct NarrowWorkBuddyCreditSnap {
    std::string account_id;    // "accountId"
    std::string account_name;  // "accountName"
    double remaining = 0;
    double total = 0;
    std::uint64_t ts = 0;  // ms
    std::string variant;
};

// The snapshots in file order; nothing when the file is not a list of such records.
std::optional<std::vector<NarrowWorkBuddyCreditSnap>> read_workbuddy_snapshots(std::string_view text);

// One candidate per snapshot with an account and credits; the first is the active one.
DiscoveredAccounts discover_workbuddy(const DiscoveryInput& input);

}  // namespace mizzlet::ai_quota
