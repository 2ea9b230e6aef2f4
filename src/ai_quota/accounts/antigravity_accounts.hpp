// Antigravity's account and the other Google accounts signed in on this machine. Antigravity
// writes no quota figure, so the reader observes: the planner's tokens of the last five hours
// make a rolling window.
//   files:   <app data>/Antigravity/app_storage.json (last user name),
//            .gemini/google_accounts.json, .gemini/antigravity/antigravity_state.pbtxt (uids),
//            .gemini/antigravity/brain/*/.system_generated/logs/transcript.jsonl
//   records: NarrowGoogleAccounts
//   reader:  discover_antigravity
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai_quota/accounts/account_reader.hpp"

namespace mizzlet::ai_quota {

struct NarrowGoogleAccounts {
    std::optional<std::string> active;
    std::vector<std::string> old;
};

std::optional<NarrowGoogleAccounts> read_google_accounts(std::string_view text);

// At most one shown item (the local account, when it has tokens in the window or a known
// user name) and the candidates: the local account otherwise, then every other Google account.
DiscoveredAccounts discover_antigravity(const DiscoveryInput& input);

}  // namespace mizzlet::ai_quota
