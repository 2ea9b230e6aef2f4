// Codex's accounts (in its folder, see ai_monitor::codex_home): the account logged in now, with the rate
// limits Codex last wrote into a session log, and the other workspaces its settings database
// remembers, as candidates.
//   files:   auth.json (login; only the mode, the account id and the id token's claims are
//            read), .codex-global-state.sqlite (workspaces), sessions/**/*.jsonl (rate limits)
//   records: the narrow records below
//   reader:  read_codex_account
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai_monitor/readers/codex_logs.hpp"
#include "ai_quota/accounts/account_reader.hpp"
#include "ai_quota/records.hpp"

namespace mizzlet::ai_quota {

// --- records ---

struct NarrowCodexAuthTokens {
    std::optional<std::string> account_id;
    std::optional<std::string> id_token;
};

struct NarrowCodexAuthFile {
    std::optional<std::string> auth_mode;
    std::optional<NarrowCodexAuthTokens> tokens;
};

struct NarrowOpenAiOrg {
    std::optional<std::string> title;
    std::optional<bool> is_default;
};

struct NarrowOpenAiAuth {
    std::optional<std::string> chatgpt_plan_type;
    std::optional<std::string> chatgpt_account_id;
    std::vector<NarrowOpenAiOrg> organizations;
};

struct NarrowIdTokenClaims {
    std::optional<std::string> email;
    std::optional<NarrowOpenAiAuth> auth;  // under the issuer's namespaced claim
};

// The claim the issuer keeps its authorization under.
inline constexpr std::string_view kOpenAiAuthClaim = "https://api.openai.com/auth";

// The login file's text; the access and refresh tokens beside these members are never kept.
std::optional<NarrowCodexAuthFile> read_codex_auth_file(std::string_view text);

// Base64 with the URL alphabet, without padding, unused bits zero.
std::optional<std::string> decode_base64url(std::string_view text);

// The claims of an id token: its second part, trailing "=" removed, decoded and read.
// The signature is not checked: nothing here is trusted beyond showing it.
std::optional<NarrowIdTokenClaims> read_id_token_claims(std::string_view id_token);

// One window of a log line's "rate_limits". Remaining = 100 - used (held to 0..100);
// "resets_at" in seconds up to 10^10, else ms; label from "window_minutes" ("5h 窗", "24h 窗",
// "7天窗", ...), else `fallback_label`.
QuotaWindow codex_rate_window(const ai_monitor::CodexRateWindow& rate, std::string_view fallback_label);

struct CodexWorkspace {
    std::string account_id;
    std::string title;
    std::uint64_t fetched_at = 0;  // ms, as Codex writes it

    bool operator==(const CodexWorkspace&) const = default;
};

// Stable, newest fetch first.
void sort_codex_workspaces(std::vector<CodexWorkspace>& workspaces);

// The settings database's workspace rows, one per account id (the newest fetch), in the
// order the ids first came; nothing when the database cannot be opened or queried.
std::vector<CodexWorkspace> read_codex_workspaces(const std::filesystem::path& database);

struct CodexRateRecord {
    QuotaWindow primary;
    std::optional<QuotaWindow> secondary;
    std::uint64_t time_ms = 0;
    std::string plan_type;
};

// The latest rate limits of the newest session log that has any; at most 25 logs looked into.
// Those written since `parsed_since_ms` are read through the token readers' shared parse.
std::optional<CodexRateRecord> newest_codex_rate_record(const std::filesystem::path& sessions,
                                                        std::uint64_t parsed_since_ms);

// --- reader ---

// At most one shown item (the account logged in now) and the remembered workspaces.
DiscoveredAccounts read_codex_account(const DiscoveryInput& input);

}  // namespace mizzlet::ai_quota
