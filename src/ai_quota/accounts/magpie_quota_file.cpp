#include "ai_quota/accounts/magpie_quota_file.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "ai_monitor/usage/log_helpers.hpp"
#include "ai_quota/tool_json.hpp"
#include "common/text.hpp"

namespace mizzlet::ai_quota {

namespace narrow {

template <>
struct Schema<MagpieWindow> {
    static constexpr std::array fields{
        field<Text, &MagpieWindow::name>("name"),
        field<Number, &MagpieWindow::used>("used"),
        field<Text, &MagpieWindow::resets_at>("resetsAt"),
        field<Whole<std::uint64_t>, &MagpieWindow::reset_secs>("resetSecs"),
        field<Text, &MagpieWindow::display>("display"),
        field<Number, &MagpieWindow::amount>("amount"),
        field<Number, &MagpieWindow::limit>("limit"),
        field<Text, &MagpieWindow::unit>("unit"),
        field<Text, &MagpieWindow::runs_out_at>("runsOutAt"),
        field<Number, &MagpieWindow::runs_out>("runsOut"),
        field<Text, &MagpieWindow::family>("family"),
        field<Flag, &MagpieWindow::text>("text"),
    };
};

template <>
struct Schema<MagpieResetEach> {
    static constexpr std::array fields{
        field<Text, &MagpieResetEach::until>("until"),
    };
};

template <>
struct Schema<MagpieResets> {
    static constexpr std::array fields{
        field<Whole<std::uint32_t>, &MagpieResets::count>("count"),
        field<Text, &MagpieResets::until>("until"),
        field<List<Record<MagpieResetEach>>, &MagpieResets::each>("each"),
    };
};

template <>
struct Schema<MagpieQuota> {
    static constexpr std::array fields{
        field<Text, &MagpieQuota::provider>("provider"),
        field<Text, &MagpieQuota::name>("name"),
        field<Text, &MagpieQuota::plan>("plan"),
        field<Text, &MagpieQuota::user>("user"),
        field<List<Record<MagpieWindow>>, &MagpieQuota::windows>("windows"),
        field<Text, &MagpieQuota::balance>("balance"),
        field<Text, &MagpieQuota::read_at>("readAt"),
        field<Optional<Record<MagpieResets>>, &MagpieQuota::resets>("resets"),
    };
};

template <>
struct Schema<MagpieQuotaEntry> {
    static constexpr std::array fields{
        field<Text, &MagpieQuotaEntry::at>("at"),
        field<Record<MagpieQuota>, &MagpieQuotaEntry::quota>("quota"),
    };
};

}  // namespace narrow

namespace {

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

std::filesystem::path magpie_quota_file(const std::filesystem::path& home) {
    return home / ".config" / "magpie" / "quotas.json";
}

std::optional<MagpieEntries> read_magpie_quota_text(std::string_view text) {
    auto root = parse_tool_json(text, {RepeatedKeys::LaterWinsAtTop, {}});
    if (!root || !root->is_object()) return std::nullopt;
    MagpieEntries entries;
    entries.reserve(root->size());
    for (const auto& [key, value] : root->items()) {  // the object keeps its keys in byte order
        auto entry = narrow::read<MagpieQuotaEntry>(value);
        if (!entry) return std::nullopt;
        entries.emplace_back(key, std::move(*entry));
    }
    return entries;
}

std::uint64_t magpie_window_reset_ms(const MagpieWindow& window, std::uint64_t base_ms) {
    const std::string_view resets_at = common::trim_unicode(window.resets_at);
    if (!resets_at.empty())
        if (auto ms = ai_monitor::parse_iso8601_ms(resets_at)) return *ms;
    if (window.reset_secs == 0 || base_ms == 0) return 0;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    if (window.reset_secs > kMax / 1000) return kMax;
    const std::uint64_t offset = window.reset_secs * 1000;
    return offset > kMax - base_ms ? kMax : base_ms + offset;
}

bool magpie_window_usable(const MagpieWindow& window) {
    if (window.text) return false;
    const std::string display = common::to_lower_utf8(window.display);
    return display.find("unknown:") == std::string::npos && display.find("couldn't be read") == std::string::npos;
}

std::string magpie_window_label(std::string_view name) {
    const std::string_view trimmed = common::trim_unicode(name);
    const std::string key = common::to_lower_utf8(trimmed);
    if (key == "5h" || key == "5 hours") return "5h 窗";
    if (key == "1 day" || key == "daily") return "24h 窗";
    if (key == "7 days" || key == "weekly") return "7天窗";
    if (key == "credits") return "月度积分";
    if (key == "total credits") return "总积分";
    if (key == "extra credits") return "加餐积分";
    if (key == "dollar usage") return "美元额度";
    return std::string(trimmed);
}

std::optional<QuotaWindow> magpie_pool_window(std::span<const MagpieWindow> windows, std::uint64_t base_ms,
                                              std::uint64_t now_ms, std::string_view family) {
    const std::string lower_family = common::to_lower_utf8(family);
    std::optional<QuotaWindow> pool;
    for (const auto& window : windows) {
        const bool member = ascii_equal_ignoring_case(window.family, family) ||
                            common::to_lower_utf8(window.name).find(lower_family) != std::string::npos;
        if (!member) continue;
        const std::uint64_t reset = magpie_window_reset_ms(window, base_ms);
        if (reset <= now_ms) continue;
        const double remaining = std::clamp(100.0 - window.used, 0.0, 100.0);
        if (pool && !(remaining < pool->remaining_pct)) continue;
        pool = QuotaWindow{std::string(family) + " 池", remaining, reset, 300, {}};
    }
    return pool;
}

}  // namespace mizzlet::ai_quota
