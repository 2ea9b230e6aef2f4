// Doubao's desktop application: it keeps no account or quota on disk that we read, so an
// installed one is offered as a candidate whose quota the user keeps by hand.
//   files:   <app data>/Doubao, else <app data>/DoubaoWork (only whether one exists)
//   reader:  discover_doubao
#pragma once

#include "ai_quota/accounts/account_reader.hpp"

namespace mizzlet::ai_quota {

DiscoveredAccounts discover_doubao(const DiscoveryInput& input);

}  // namespace mizzlet::ai_quota
