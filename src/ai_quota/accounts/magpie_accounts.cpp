#include "ai_quota/accounts/magpie_accounts.hpp"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "ai_monitor/tool_profiles.hpp"
#include "ai_monitor/usage/log_helpers.hpp"
#include "ai_quota/accounts/discovery_files.hpp"
#include "ai_quota/rules.hpp"
#include "common/files.hpp"
#include "common/text.hpp"

namespace mizzlet::ai_quota {

namespace {

constexpr std::uint64_t kOldSnapshotMs = 172'800'000;  // 48 h
constexpr std::uint64_t kFreshPoolMs = 259'200'000;    // 72 h
constexpr std::size_t kFileMaxBytes = std::size_t(16) << 20;

using ai_monitor::tool_profile;
using ai_monitor::ToolProfile;

using ai_monitor::kAntigravity;
// What the board says of a provider whose profile says nothing.
constexpr std::string_view kDefaultStrengths = "日常编码辅助";
constexpr std::string_view kUnknownColor = "#94a3b8";

// The file's provider words: the tool they name, under the tool's own name unless the row has one.
struct CatalogueRow {
    std::initializer_list<std::string_view> words;
    const ToolProfile& tool;
    std::string_view name;
    bool candidate;
};

const CatalogueRow kCatalogue[] = {
    {{"trae", "trae-global"}, tool_profile("trae"), "Trae Global", false},
    {{"trae-cn"}, tool_profile("trae"), "Trae CN", false},
    {{"kiro"}, tool_profile("kiro"), {}, true},
    {{"codex"}, tool_profile("codex"), {}, false},
    {{"devin"}, tool_profile("devin"), {}, false},
    {{"claude", "claude-code"}, tool_profile("claude"), {}, false},
    {{"doubao", "doubao-work", "doubao_work"}, tool_profile("doubao"), {}, false},
    {{"cursor"}, tool_profile("cursor"), {}, false},
    {{"workbuddy"}, tool_profile("workbuddy"), {}, false},
    {{"workbuddy-ai"}, tool_profile("workbuddy"), "WorkBuddy AI", false},
    {{"antigravity"}, kAntigravity, {}, false},
    {{"github-copilot"}, tool_profile("copilot"), {}, true},
};

std::string lower(std::string_view text) { return common::to_lower_utf8(text); }
bool blank(std::string_view text) { return common::trim_unicode(text).empty(); }

std::optional<std::uint64_t> time_of(std::string_view text) {
    const std::string_view t = common::trim_unicode(text);
    if (t.empty()) return std::nullopt;
    return ai_monitor::parse_iso8601_ms(t);
}

double remaining_of(const MagpieWindow& window) { return std::clamp(100.0 - window.used, 0.0, 100.0); }

// The account's reset cards: those of "each" still ahead, else the summary of "until" and
// "count"; `hint` names the second card's expiry when there are several.
std::optional<ResetCardConfig> reset_card_of(const MagpieQuota& quota, std::uint64_t now_ms, std::string& hint) {
    if (!quota.resets) return std::nullopt;
    std::vector<std::uint64_t> ahead;
    for (const auto& each : quota.resets->each)
        if (auto t = time_of(each.until); t && *t > now_ms) ahead.push_back(*t);
    std::sort(ahead.begin(), ahead.end());
    ResetCardConfig card;
    card.enabled = true;
    card.label = "官方重置卡";
    if (!ahead.empty()) {
        card.count = static_cast<std::uint32_t>(std::min<std::size_t>(ahead.size(), UINT32_MAX));
        card.expires_at_ms = ahead.front();
        if (ahead.size() >= 2)
            hint = fmt::format("共 {} 张 · 第 2 张 {} 过期", ahead.size(), format_time_left(ahead[1] - now_ms));
        return card;
    }
    auto until = time_of(quota.resets->until);
    if (until && *until > now_ms && quota.resets->count > 0) {
        card.count = quota.resets->count;
        card.expires_at_ms = until;
        return card;
    }
    return std::nullopt;
}

bool any_running(std::span<const MagpieWindow> windows, std::uint64_t base_ms, std::uint64_t now_ms) {
    return std::any_of(windows.begin(), windows.end(),
                       [&](const MagpieWindow& w) { return magpie_window_reset_ms(w, base_ms) > now_ms; });
}

// The window the card shows first: WorkBuddy's monthly credits, elsewhere the next to reset.
const MagpieWindow& primary_window(std::span<const MagpieWindow> usable, std::string_view provider,
                                   std::uint64_t base_ms, std::uint64_t now_ms) {
    if (provider == "workbuddy") {
        for (const auto& w : usable)
            if (lower(w.name) == "credits") return w;
        for (const auto& w : usable)
            if (lower(w.name) != "total credits") return w;
        return usable.front();
    }
    const MagpieWindow* next = nullptr;
    std::uint64_t next_reset = 0;
    for (const auto& w : usable) {
        const std::uint64_t reset = magpie_window_reset_ms(w, base_ms);
        if (reset > now_ms && (next == nullptr || reset < next_reset)) next = &w, next_reset = reset;
    }
    return next != nullptr ? *next : usable.front();
}

std::string cycle_of(std::string_view window_name) {
    const std::string name = lower(common::trim_unicode(window_name));
    auto has = [&](std::string_view part) { return name.find(part) != std::string::npos; };
    if (has("hour") || name == "5h") return "5h";
    if (has("1 day") || has("daily") || name == "24h") return "daily";
    if (has("7 day") || has("week")) return "weekly";
    return "monthly";
}

QuotaItem imported_item(const std::string& id, const std::string& account, const std::string& name,
                        std::uint64_t base_ms) {
    QuotaItem item;
    item.id = id;
    item.account_id = account;
    item.account_label = account;
    item.name = name;
    item.last_seen_ms = base_ms;
    item.data_origin = "magpie";
    return item;
}

// Antigravity's entries: the model pools while the snapshot is fresh, else a guarded
// placeholder that only counts local tokens.
QuotaItem antigravity_item(QuotaItem item, const MagpieQuota& quota, std::span<const MagpieWindow> usable,
                           std::uint64_t base_ms, std::uint64_t now_ms, bool& yields) {
    item.provider = kAntigravity.id;
    item.color = kAntigravity.color;
    item.cycle = kAntigravity.cycle;
    item.strengths = kAntigravity.strengths;
    item.plan = blank(quota.plan) ? "Google AI Pro" : trimmed(quota.plan);
    const std::uint64_t age = now_ms > base_ms ? now_ms - base_ms : 0;
    yields = true;
    if (age <= kFreshPoolMs && any_running(usable, base_ms, now_ms)) {
        auto claude = magpie_pool_window(usable, base_ms, now_ms, "Claude");
        auto gemini = magpie_pool_window(usable, base_ms, now_ms, "Gemini");
        const auto& primary = claude ? claude : gemini;
        if (!primary) {
            yields = false;
            return item;
        }
        item.window_label = primary->label;
        item.remaining_pct = primary->remaining_pct;
        item.reset_at_ms = primary->reset_at_ms;
        if (claude) item.secondary_window = gemini;
        item.quota_known = true;
        item.source = "local-live";
        item.note = "来自本地未过期模型池缓存";
    } else {
        item.window_label = "防封保护";
        item.source = "local-obs";
        item.note = "Google 反代风控严格，已启用纯本地防封保护（仅统计近 5h Token）";
    }
    return item;
}

}  // namespace

ProviderCatalogueEntry catalogue_entry(std::string_view provider_text) {
    const std::string word = lower(common::trim_unicode(provider_text));
    for (const auto& row : kCatalogue)
        if (std::find(row.words.begin(), row.words.end(), word) != row.words.end())
            return {std::string(row.tool.id), std::string(row.name.empty() ? row.tool.name : row.name),
                    std::string(row.tool.color), row.candidate};
    return {lower(provider_text), std::string(provider_text), std::string(kUnknownColor), true};
}

std::string provider_strengths(std::string_view provider) {
    const ToolProfile* tool = ai_monitor::find_tool_profile(provider);
    return std::string(tool != nullptr && !tool->strengths.empty() ? tool->strengths : kDefaultStrengths);
}

DiscoveredAccounts magpie_items(const MagpieEntries& entries, std::uint64_t now_ms) {
    DiscoveredAccounts found;
    for (const auto& [key, entry] : entries) {
        const MagpieQuota& quota = entry.quota;
        const auto slash = key.find('/');
        const std::string provider_text = blank(quota.provider) ? key.substr(0, slash) : quota.provider;
        const std::string word = lower(common::trim_unicode(provider_text));
        const ProviderCatalogueEntry catalogue = catalogue_entry(provider_text);
        std::string account;
        if (!blank(quota.user)) account = trimmed(quota.user);
        else if (slash != std::string::npos) account = trimmed(std::string_view(key).substr(slash + 1));
        else account = key;
        const std::string id = word + "::" + lower(account);
        const std::string name = blank(quota.name) ? catalogue.display_name : trimmed(quota.name);
        const std::uint64_t base = time_of(quota.read_at).value_or(time_of(entry.at).value_or(now_ms));

        std::vector<MagpieWindow> usable;
        std::copy_if(quota.windows.begin(), quota.windows.end(), std::back_inserter(usable), magpie_window_usable);
        QuotaItem item = imported_item(id, account, name, base);

        if (catalogue.provider == "antigravity") {
            bool yields = false;
            item = antigravity_item(std::move(item), quota, usable, base, now_ms, yields);
            if (yields) found.shown.push_back(std::move(item));
            continue;
        }
        std::string card_hint;
        item.reset_card = reset_card_of(quota, now_ms, card_hint);
        if (usable.empty()) continue;

        const bool workbuddy = catalogue.provider == "workbuddy";
        const MagpieWindow& primary = primary_window(usable, catalogue.provider, base, now_ms);
        const std::uint64_t reset = magpie_window_reset_ms(primary, base);
        const std::string window_text = magpie_window_label(primary.name);
        for (const auto& w : usable) {
            if (w.name == primary.name || (workbuddy && lower(w.name) == "total credits")) continue;
            item.secondary_window =
                QuotaWindow{magpie_window_label(w.name), remaining_of(w), magpie_window_reset_ms(w, base), 0, {}};
            break;
        }

        const MagpieWindow* expiring = nullptr;
        std::uint64_t expiring_at = 0;
        for (const auto& w : usable) {
            auto at = time_of(w.runs_out_at);
            if (!(w.runs_out > 0) || !at || *at <= now_ms) continue;
            if (expiring == nullptr || *at < expiring_at) expiring = &w, expiring_at = *at;
        }
        if (expiring != nullptr) {
            item.expiring_at_ms = expiring_at;
            item.expiring_hint =
                fmt::format("{:.0f} 积分 · {}后过期", expiring->runs_out, format_time_left(expiring_at - now_ms));
        } else {
            item.expiring_hint = card_hint;
        }

        if (!blank(quota.balance)) item.usage_detail = fmt::format("{} 余额", trimmed(quota.balance));
        else if (primary.limit > 0 && lower(primary.unit) == "usd")
            item.usage_detail = fmt::format("已用 ${:.2f} / ${:.2f}", primary.amount, primary.limit);
        else if (primary.limit > 0)
            item.usage_detail = fmt::format("已用 {:.0f} / {:.0f} 积分", primary.amount, primary.limit);

        if (!blank(quota.plan))
            item.plan = window_text.empty() ? plan_label(quota.plan)
                                            : fmt::format("{} · {}", plan_label(quota.plan), window_text);
        else item.plan = window_text.empty() ? "本地缓存" : window_text;

        item.stale = reset > 0 && reset <= now_ms && !any_running(usable, base, now_ms);
        item.window_label = item.stale ? "旧快照 · 切号刷新" : window_text.empty() ? "实测窗口" : window_text;
        item.provider = catalogue.provider;
        item.color = catalogue.color;
        item.remaining_pct = remaining_of(primary);
        item.quota_known = true;
        item.cycle = cycle_of(primary.name);
        item.reset_at_ms = reset;
        item.strengths = provider_strengths(catalogue.provider);
        item.source = "local-live";
        item.note = "从 ~/.config/magpie/quotas.json 纯本地只读";

        // An old snapshot of a window long gone, with nothing else to show, is only offered.
        const bool long_gone =
            item.stale && !item.reset_card && now_ms - reset > kOldSnapshotMs && blank(quota.balance);
        (catalogue.candidate || long_gone ? found.candidates : found.shown).push_back(std::move(item));
    }
    return found;
}

DiscoveredAccounts provider_catalogue(const DiscoveryInput& input) {
    auto text = common::read_file(magpie_quota_file(input.home), kFileMaxBytes);
    if (!text) return {};
    auto entries = read_magpie_quota_text(*text);
    if (!entries) return {};
    return magpie_items(*entries, input.now_ms);
}

}  // namespace mizzlet::ai_quota
