// The quota board's records: the store file's root, the widget preferences inside it, one
// account, its second window and its reset card. Plain values: every job loads its own copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mizzlet::ai_quota {

// Members a newer version of the program wrote and this one does not know. They are kept only
// for stores of a newer format, so that saving such a store does not silently drop them; they
// are written back after the known members, in key order.
using UnknownMembers = nlohmann::json;

struct QuotaWindow {
    std::string label;
    double remaining_pct = 0;
    std::uint64_t reset_at_ms = 0;
    std::uint64_t window_minutes = 0;
    UnknownMembers unknown;

    bool operator==(const QuotaWindow&) const = default;
};

struct ResetCardConfig {
    bool enabled = false;
    std::string label;
    std::uint32_t count = 0;
    std::optional<std::uint64_t> expires_at_ms;
    std::optional<std::uint64_t> cooldown_until_ms;
    std::uint32_t cooldown_hours = 0;
    UnknownMembers unknown;

    bool operator==(const ResetCardConfig&) const = default;
};

struct QuotaItem {
    std::string id;
    std::string provider;
    std::string account_id;
    std::string account_label;
    bool is_active = false;
    std::string name;
    std::string plan;
    std::string color;
    double remaining_pct = 0;
    bool quota_known = false;
    std::string cycle;
    std::string window_label;
    std::uint64_t reset_at_ms = 0;
    bool auto_reset = false;
    std::optional<QuotaWindow> secondary_window;
    std::optional<ResetCardConfig> reset_card;
    std::string strengths;
    std::string source;
    std::uint64_t used_today_tokens = 0;
    bool used_today_reading = false;  // today's logs are still being read: the figure may grow (not stored)
    std::uint64_t used_window_tokens = 0;
    double used_today_usd = 0;
    std::uint32_t extra_accounts_count = 0;
    std::uint64_t last_seen_ms = 0;
    std::string usage_detail;
    std::string expiring_hint;
    std::uint64_t expiring_at_ms = 0;
    std::string data_origin;
    bool stale = false;
    std::string note;
    UnknownMembers unknown;

    bool operator==(const QuotaItem&) const = default;
};

struct WidgetPrefs {
    bool auto_open = false;
    bool always_on_top = true;
    bool compact = false;
    std::string theme = "auto";
    std::uint8_t opacity = 92;
    std::optional<double> x;
    std::optional<double> y;
    UnknownMembers unknown;

    bool operator==(const WidgetPrefs&) const = default;
};

inline constexpr std::uint32_t kQuotaStoreVersion = 4;

struct QuotaStore {
    std::uint32_t version = 0;  // a file without "version" reads as 0 and is migrated
    WidgetPrefs widget;
    std::vector<QuotaItem> items;
    std::vector<std::string> hidden_ids;
    UnknownMembers unknown;

    bool operator==(const QuotaStore&) const = default;
};

WidgetPrefs default_widget_prefs();

// The store a first start writes: the current version and nothing else.
QuotaStore new_quota_store();

// Trimmed and ASCII-lower-cased: "dark"/"obsidian" -> "dark", "light"/"frost" -> "light",
// anything else -> "auto".
std::string normalize_widget_theme(std::string_view theme);

// 0 -> 92 (the default), then clamped to 65..100.
std::uint8_t normalize_widget_opacity(std::uint8_t opacity);

}  // namespace mizzlet::ai_quota
