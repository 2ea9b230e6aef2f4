// The quota board as one operation: discover the machine's accounts, merge them into the
// stored items under the store lock, roll cycles over, save when something changed, sort by
// urgency and give the advice. Every quota command and the bridge's view end here.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai_quota/discovery.hpp"
#include "ai_quota/records.hpp"
#include "ai_quota/rules.hpp"

namespace mizzlet::ai_quota {

struct QuotaSnapshot {
    std::uint64_t now_ms = 0;
    std::vector<QuotaItem> items;              // urgency order
    std::vector<QuotaItem> discovered_extras;  // candidates not on the board, discovery order
    QuotaRecommendation recommendation;
    WidgetPrefs widget;
    // Some figure is what was known before a reading of other tools' files ended: today's logs
    // still being read, or the board as the store held it while discovery ran past its limit.
    bool reading = false;

    bool operator==(const QuotaSnapshot&) const = default;
};

// One tool's tokens since a moment, as the daily usage totals count them.
struct ToolTokens {
    std::string id;
    std::uint64_t total_tokens = 0;
    bool reading = false;  // its logs are still being read: the figure is what was read so far
};

// The daily usage totals per tool from `since_ms` until now, as `get_daily_ai_usage` counts them;
// with `wait_until`, logs still being read then give what was read of them (ToolTokens::reading).
std::vector<ToolTokens> tool_tokens_since(
    const std::filesystem::path& home, std::uint64_t since_ms, std::uint64_t now_ms,
    std::optional<std::chrono::steady_clock::time_point> wait_until = std::nullopt);

// Where an overview gets what lies outside the store; tests give their own.
struct OverviewSources {
    std::function<DiscoveredAccounts(const std::filesystem::path&, std::uint64_t, std::uint64_t)> discover =
        discover_local_accounts;
    std::function<std::vector<ToolTokens>(const std::filesystem::path&, std::uint64_t, std::uint64_t)> tokens =
        [](const std::filesystem::path& home, std::uint64_t since_ms, std::uint64_t now_ms) {
            return tool_tokens_since(home, since_ms, now_ms);
        };
};

// Takes the store lock itself: a caller holding it must release it first.
std::expected<QuotaSnapshot, std::string> build_quota_overview(const std::filesystem::path& home,
                                                               std::uint64_t since_ms, std::uint64_t now_ms,
                                                               const OverviewSources& sources = {});

// The board as a store holds it, for when a reading of other tools' files cannot be waited
// for: the overview's own rules applied (providers, cycles, cooldowns) but nothing discovered,
// every item keeping its stored figures and marked reading; in urgency order, with advice.
QuotaSnapshot stored_quota_board(QuotaStore store, std::uint64_t now_ms);

// The same for the store file as it stands, read without the lock and written never (a save
// replaces the file whole, so it reads as the old or the new store): load_quota_store's errors.
std::expected<QuotaSnapshot, std::string> read_stored_quota_board(const std::filesystem::path& home,
                                                                  std::uint64_t now_ms);

// The snapshot without a home folder: time 0, no items, six empty advice texts, default prefs.
QuotaSnapshot empty_quota_snapshot();

// Copies what discovery freshly knows of an account into the stored item with its id. A
// manual item keeps the quota figures the user entered.
void merge_discovered_item(QuotaItem& stored, QuotaItem found);

// The provider word an id implies: its part before "::", lower-cased, mapped to a known
// provider ("trae-cn" -> "trae", "github-copilot" -> "copilot", ...), else "custom".
std::string provider_from_id(std::string_view id);

// Compact JSON, keys in declaration order: now_ms, items, discovered_extras, recommendation,
// widget, and "reading": true when set.
std::string write_quota_snapshot_json(const QuotaSnapshot& snapshot);

}  // namespace mizzlet::ai_quota
