// The quota file of another tool, magpie ("~/.config/magpie/quotas.json"): one member per
// account, each a snapshot of that account's usage windows. This is its reader and the small
// operations on its windows; turning entries into quota items is magpie_accounts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai_quota/records.hpp"

namespace mizzlet::ai_quota {

struct MagpieWindow {
    std::string name;              // "5h", "weekly", "Credits", ...
    double used = 0;               // percent used
    std::string resets_at;         // "resetsAt", ISO 8601
    std::uint64_t reset_secs = 0;  // "resetSecs", from the snapshot time
    std::string display;           // the other tool's text; marks unreadable windows
    double amount = 0;
    double limit = 0;
    std::string unit;         // of amount and limit; "usd" for dollars
    std::string runs_out_at;  // "runsOutAt", ISO 8601
    double runs_out = 0;      // credits expiring then
    std::string family;       // model family of a pool: "Claude", "Gemini"
    bool text = false;        // the window carries only text
};

struct MagpieResetEach {
    std::string until;
};

struct MagpieResets {
    std::uint32_t count = 0;
    std::string until;
    std::vector<MagpieResetEach> each;
};

struct MagpieQuota {
    std::string provider;
    std::string name;
    std::string plan;
    std::string user;
    std::vector<MagpieWindow> windows;
    std::string balance;
    std::string read_at;  // "readAt", ISO 8601
    std::optional<MagpieResets> resets;
};

struct MagpieQuotaEntry {
    std::string at;  // ISO 8601, the snapshot's fallback time
    MagpieQuota quota;
};

using MagpieEntries = std::vector<std::pair<std::string, MagpieQuotaEntry>>;

// "~/.config/magpie/quotas.json" below a home folder.
std::filesystem::path magpie_quota_file(const std::filesystem::path& home);

// The entries in byte order of their keys. A key repeated at the top keeps its later value;
// any other fault (a repeated key inside an entry, a wrong type, null where no record is
// optional) refuses the whole file.
std::optional<MagpieEntries> read_magpie_quota_text(std::string_view text);

// A window's reset: "resetsAt" when it is a time; else base + resetSecs seconds (saturating)
// when both are non-zero; else 0.
std::uint64_t magpie_window_reset_ms(const MagpieWindow& window, std::uint64_t base_ms);

// False for a text-only window and one whose display says "unknown:" or "couldn't be read".
bool magpie_window_usable(const MagpieWindow& window);

// "5h" -> "5h 窗", "weekly" -> "7天窗", "credits" -> "月度积分", ...; else the name trimmed.
std::string magpie_window_label(std::string_view name);

// The pool of a model family: of its windows still running at now, the one with the least
// remaining, as "<family> 池" over 300 minutes.
std::optional<QuotaWindow> magpie_pool_window(std::span<const MagpieWindow> windows, std::uint64_t base_ms,
                                              std::uint64_t now_ms, std::string_view family);

}  // namespace mizzlet::ai_quota
