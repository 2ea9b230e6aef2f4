#include "ai_quota/overview.hpp"

#include <algorithm>
#include <set>

#include "ai_monitor/usage/daily_usage.hpp"
#include "ai_quota/json_writer.hpp"
#include "ai_quota/record_json.hpp"
#include "ai_quota/store.hpp"
#include "common/text.hpp"

namespace mizzlet::ai_quota {

namespace fs = std::filesystem;

std::vector<ToolTokens> tool_tokens_since(const fs::path& home, std::uint64_t since_ms, std::uint64_t now_ms,
                                          std::optional<std::chrono::steady_clock::time_point> wait_until) {
    ai_monitor::UsageWindow window(since_ms, now_ms);
    window.wait_until = wait_until;
    std::vector<ToolTokens> tokens;
    for (const auto& tool : ai_monitor::collect_daily_usage(home, window).tools)
        tokens.push_back(ToolTokens{tool.id, tool.total_tokens, tool.reading});
    return tokens;
}

namespace {

QuotaItem* find_item(std::vector<QuotaItem>& items, const std::string& id) {
    auto it = std::find_if(items.begin(), items.end(), [&](const QuotaItem& item) { return item.id == id; });
    return it == items.end() ? nullptr : &*it;
}

bool begins_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Today's tokens of every stored item: an inactive item shares its provider's count only when
// no item of that provider is active, or when it is the provider's own item.
void assign_today_tokens(std::vector<QuotaItem>& items, const std::vector<ToolTokens>& usage) {
    std::set<std::string> active_providers;
    for (const auto& item : items)
        if (item.is_active) active_providers.insert(item.provider);
    for (auto& item : items) {
        item.used_today_tokens = 0;
        item.used_today_reading = false;
        if (active_providers.contains(item.provider) && !item.is_active && item.id != item.provider) continue;
        auto tool = std::find_if(usage.begin(), usage.end(),
                                 [&](const ToolTokens& t) { return t.id == item.provider || t.id == item.id; });
        if (tool == usage.end()) continue;
        item.used_today_tokens = tool->total_tokens;
        item.used_today_reading = tool->reading;
    }
}

// The overview's rules over the stored items alone: a provider for every item, cycles rolled
// over, ended cooldowns cleared. True when an item changed.
bool apply_store_rules(std::vector<QuotaItem>& items, std::uint64_t now_ms) {
    bool changed = false;
    for (auto& item : items) {
        if (item.provider.empty()) item.provider = provider_from_id(item.id);
        if (apply_auto_reset(item, now_ms)) changed = true;
        if (item.reset_card && item.reset_card->cooldown_until_ms && *item.reset_card->cooldown_until_ms <= now_ms) {
            item.reset_card->cooldown_until_ms.reset();
            changed = true;
        }
    }
    return changed;
}

QuotaSnapshot snapshot_of(QuotaStore store, std::vector<QuotaItem> extras, std::uint64_t now_ms) {
    QuotaSnapshot snapshot;
    snapshot.now_ms = now_ms;
    snapshot.items = std::move(store.items);
    std::stable_sort(snapshot.items.begin(), snapshot.items.end(),
                     [&](const QuotaItem& a, const QuotaItem& b) { return compare_quota_urgency(a, b, now_ms); });
    snapshot.recommendation = quota_recommendation(snapshot.items, now_ms);
    snapshot.discovered_extras = std::move(extras);
    snapshot.widget = std::move(store.widget);
    snapshot.reading = std::any_of(snapshot.items.begin(), snapshot.items.end(),
                                   [](const QuotaItem& item) { return item.used_today_reading; });
    return snapshot;
}

}  // namespace

std::expected<QuotaSnapshot, std::string> build_quota_overview(const fs::path& home, std::uint64_t since_ms,
                                                               std::uint64_t now_ms, const OverviewSources& sources) {
    // Other tools' files are read before the lock is taken: the lock never waits on them.
    DiscoveredAccounts found = sources.discover(home, since_ms, now_ms);
    std::vector<ToolTokens> usage = sources.tokens(home, since_ms, now_ms);

    auto lock = lock_quota_store(home);
    if (!lock) return std::unexpected(lock.error());
    auto loaded = load_quota_store(home);
    if (!loaded) return std::unexpected(loaded.error());
    QuotaStore& store = *loaded;

    bool changed = apply_store_rules(store.items, now_ms);

    const std::set<std::string> hidden(store.hidden_ids.begin(), store.hidden_ids.end());
    std::set<std::string> shown_providers;
    for (const auto& account : found.shown) shown_providers.insert(account.provider);
    for (auto& item : store.items)
        if (shown_providers.contains(item.provider)) item.is_active = false;

    for (auto& account : found.shown) {
        if (hidden.contains(account.id)) continue;
        if (QuotaItem* stored = find_item(store.items, account.id)) merge_discovered_item(*stored, std::move(account));
        else store.items.push_back(std::move(account));
        changed = true;
    }
    std::vector<QuotaItem> extras;
    for (auto& account : found.candidates) {
        if (QuotaItem* stored = find_item(store.items, account.id)) {
            merge_discovered_item(*stored, std::move(account));
            changed = true;
        } else {
            extras.push_back(std::move(account));
        }
    }

    assign_today_tokens(store.items, usage);

    if (changed)
        if (auto saved = save_quota_store(home, store); !saved) return std::unexpected(saved.error());

    return snapshot_of(std::move(store), std::move(extras), now_ms);  // the lock is released here
}

QuotaSnapshot stored_quota_board(QuotaStore store, std::uint64_t now_ms) {
    apply_store_rules(store.items, now_ms);
    for (auto& item : store.items) item.used_today_reading = true;
    QuotaSnapshot snapshot = snapshot_of(std::move(store), {}, now_ms);
    snapshot.reading = true;
    return snapshot;
}

std::expected<QuotaSnapshot, std::string> read_stored_quota_board(const fs::path& home, std::uint64_t now_ms) {
    auto store = read_quota_store(home);
    if (!store) return std::unexpected(store.error());
    return stored_quota_board(std::move(*store), now_ms);
}

QuotaSnapshot empty_quota_snapshot() {
    QuotaSnapshot snapshot;
    snapshot.widget = default_widget_prefs();
    return snapshot;
}

void merge_discovered_item(QuotaItem& stored, QuotaItem found) {
    static constexpr std::string_view kHistoryLabel = "Codex 历史号";
    const bool manual = stored.source == "manual";

    stored.provider = std::move(found.provider);
    stored.account_id = std::move(found.account_id);
    stored.is_active = found.is_active;
    stored.used_window_tokens = found.used_window_tokens;
    stored.used_today_usd = found.used_today_usd;
    stored.extra_accounts_count = found.extra_accounts_count;
    stored.last_seen_ms = found.last_seen_ms;
    stored.usage_detail = std::move(found.usage_detail);
    stored.expiring_hint = std::move(found.expiring_hint);
    stored.expiring_at_ms = found.expiring_at_ms;
    stored.data_origin = std::move(found.data_origin);
    stored.stale = found.stale;

    // A placeholder "history" label never hides a real one the user already sees.
    const bool found_is_history = begins_with(found.account_label, kHistoryLabel);
    const bool stored_is_real = !stored.account_label.empty() && !begins_with(stored.account_label, kHistoryLabel);
    if (!found.account_label.empty() && !(found_is_history && stored_is_real))
        stored.account_label = std::move(found.account_label);

    if (!manual && !found.plan.empty()) stored.plan = std::move(found.plan);
    if (!manual && found.reset_card) stored.reset_card = std::move(found.reset_card);

    if (manual) return;
    stored.window_label = std::move(found.window_label);
    stored.reset_at_ms = found.reset_at_ms;
    stored.note = std::move(found.note);
    if (found.source == "local-live") {
        stored.remaining_pct = found.remaining_pct;
        stored.auto_reset = found.auto_reset;
        stored.secondary_window = std::move(found.secondary_window);
        stored.cycle = std::move(found.cycle);
        stored.quota_known = true;
        stored.source = "local-live";
    } else {
        stored.source = std::move(found.source);
        stored.quota_known = false;
    }
}

std::string provider_from_id(std::string_view id) {
    std::string_view head = id.substr(0, id.find("::"));
    const std::string word = common::to_lower_utf8(head);
    if (word == "trae" || word == "trae-cn" || word == "trae-global") return "trae";
    if (word == "workbuddy" || word == "workbuddy-ai") return "workbuddy";
    if (word == "github-copilot") return "copilot";
    if (word == "doubao" || word == "doubao_work") return "doubao";
    for (std::string_view known :
         {"kiro", "codex", "devin", "claude", "cursor", "copilot", "antigravity", "deepseek_harness"})
        if (word == known) return word;
    return "custom";
}

std::string write_quota_snapshot_json(const QuotaSnapshot& snapshot) {
    JsonWriter out(false);
    out.begin_object();
    out.key("now_ms");
    out.unsigned_integer(snapshot.now_ms);
    out.key("items");
    write_quota_item_list(out, snapshot.items, false);
    out.key("discovered_extras");
    write_quota_item_list(out, snapshot.discovered_extras, false);
    out.key("recommendation");
    out.begin_object();
    const auto& rec = snapshot.recommendation;
    for (auto [key, value] : {std::pair{"primary_id", &rec.primary_id},
                              {"primary_name", &rec.primary_name},
                              {"urgency", &rec.urgency},
                              {"headline", &rec.headline},
                              {"reason", &rec.reason},
                              {"secondary_tip", &rec.secondary_tip}}) {
        out.key(key);
        out.string(*value);
    }
    out.end_object();
    out.key("widget");
    write_widget_prefs(out, snapshot.widget, false);
    // Only when set: the page asks again soon for the figures still being read.
    if (snapshot.reading) {
        out.key("reading");
        out.boolean(true);
    }
    out.end_object();
    return out.take();
}

}  // namespace mizzlet::ai_quota
