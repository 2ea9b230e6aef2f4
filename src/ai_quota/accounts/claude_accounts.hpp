// Claude Code's account: who is signed in (from ".claude.json"), the tokens of the last five
// hours and today's spend (from its conversation logs). Shown while Claude Code was used in
// the last 14 days, else offered as a candidate.
//   files:   .claude.json ("userID", "oauthAccount"; nothing else of it is kept; see
//            ai_monitor::claude_account_file), projects/**/*.jsonl in Claude Code's folders (at
//            most the 20 newest read for spend and entry point)
//   reader:  discover_claude_code
#pragma once

#include "ai_quota/accounts/account_reader.hpp"

namespace mizzlet::ai_quota {

// One item, in `shown` or in `candidates`; nothing when Claude Code is not installed.
DiscoveredAccounts discover_claude_code(const DiscoveryInput& input);

}  // namespace mizzlet::ai_quota
