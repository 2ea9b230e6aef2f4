// The GitHub accounts GitHub Copilot used inside Visual Studio Code, as candidates.
//   files:   <app data>/Code/User/globalStorage/state.vscdb, table ItemTable
//            (rows "github-<account>-usages" whose value names Copilot)
//   reader:  discover_copilot
#pragma once

#include "ai_quota/accounts/account_reader.hpp"

namespace mizzlet::ai_quota {

// One candidate per account, in row order; the first is the active one.
DiscoveredAccounts discover_copilot(const DiscoveryInput& input);

}  // namespace mizzlet::ai_quota
