#include "ai_quota/discovery.hpp"

#include <algorithm>
#include <set>

#include "ai_quota/accounts/antigravity_accounts.hpp"
#include "ai_quota/accounts/claude_accounts.hpp"
#include "ai_quota/accounts/codex_accounts.hpp"
#include "ai_quota/accounts/copilot_accounts.hpp"
#include "ai_quota/accounts/cursor_accounts.hpp"
#include "ai_quota/accounts/doubao_accounts.hpp"
#include "ai_quota/accounts/kiro_accounts.hpp"
#include "ai_quota/accounts/magpie_accounts.hpp"
#include "ai_quota/accounts/trae_accounts.hpp"
#include "ai_quota/accounts/workbuddy_accounts.hpp"
#include "common/text.hpp"

namespace mizzlet::ai_quota {

namespace {

void append(std::vector<QuotaItem>& to, std::vector<QuotaItem>& from) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

bool has_provider(const std::vector<QuotaItem>& items, std::string_view provider) {
    return std::any_of(items.begin(), items.end(), [&](const QuotaItem& item) { return item.provider == provider; });
}

bool has_id(const std::vector<QuotaItem>& items, const std::string& id) {
    return std::any_of(items.begin(), items.end(), [&](const QuotaItem& item) { return item.id == id; });
}

std::optional<QuotaItem> first_of(std::vector<QuotaItem>& items) {
    if (items.empty()) return std::nullopt;
    return std::move(items.front());
}

// A WorkBuddy label as the board compares them: trimmed and lower-cased, the whole label.
std::string plain_key(std::string_view label) {
    if (!common::is_valid_utf8(label)) return std::string(label);
    return common::to_lower_utf8(common::trim_unicode(label));
}

// The step of the first readers: everything is read before anything is fitted together.
DiscoveryStep first_readers_step(AccountReaders readers) {
    return [readers](const DiscoveryInput& input, DiscoveredAccounts& out) {
        FirstReadings readings{readers.imported(input), readers.codex(input), readers.antigravity(input),
                               readers.claude(input), readers.cursor(input)};
        DiscoveredAccounts landed = land_first_readings(std::move(readings), input.now_ms);
        append(out.shown, landed.shown);
        append(out.candidates, landed.candidates);
    };
}

// A candidate reader that runs only when `wanted` says so, given the lists so far.
DiscoveryStep candidate_step(AccountReader reader, std::function<bool(const DiscoveredAccounts&)> wanted) {
    return
        [reader = std::move(reader), wanted = std::move(wanted)](const DiscoveryInput& input, DiscoveredAccounts& out) {
            if (!wanted(out)) return;
            DiscoveredAccounts found = reader(input);
            append(out.candidates, found.candidates);
        };
}

}  // namespace

AccountReaders local_account_readers() {
    return AccountReaders{provider_catalogue, read_codex_account, discover_antigravity, discover_claude_code,
                          discover_cursor,    discover_workbuddy, discover_trae,        discover_kiro,
                          discover_copilot,   discover_doubao};
}

std::vector<DiscoveryStep> discovery_steps_for(AccountReaders readers) {
    std::vector<DiscoveryStep> steps;
    steps.push_back(first_readers_step(readers));
    // WorkBuddy's accounts are offered unless the board already shows one of the same label.
    steps.push_back([workbuddy = readers.workbuddy](const DiscoveryInput& input, DiscoveredAccounts& out) {
        std::set<std::string> shown;
        for (const auto& item : out.shown)
            if (item.provider == "workbuddy") shown.insert(plain_key(item.account_label));
        for (auto& item : workbuddy(input).candidates)
            if (!shown.contains(plain_key(item.account_label))) out.candidates.push_back(std::move(item));
    });
    // The others do not even look when their tool is already there.
    steps.push_back(
        candidate_step(readers.trae, [](const DiscoveredAccounts& d) { return !has_provider(d.shown, "trae"); }));
    steps.push_back(candidate_step(readers.kiro, [](const DiscoveredAccounts& d) {
        return !has_provider(d.shown, "kiro") && !has_provider(d.candidates, "kiro");
    }));
    steps.push_back(candidate_step(readers.copilot, [](const DiscoveredAccounts& d) {
        return !has_provider(d.shown, "copilot") && !has_provider(d.candidates, "copilot");
    }));
    steps.push_back(
        candidate_step(readers.doubao, [](const DiscoveredAccounts& d) { return !has_provider(d.shown, "doubao"); }));
    return steps;
}

std::span<const DiscoveryStep> discovery_steps() {
    // Never destroyed: an overview on a thread of its own may still walk them at exit.
    static const auto* steps = new std::vector<DiscoveryStep>(discovery_steps_for(local_account_readers()));
    return *steps;
}

DiscoveredAccounts run_discovery(std::span<const DiscoveryStep> steps, const DiscoveryInput& input) {
    DiscoveredAccounts found;
    for (const auto& step : steps) step(input, found);
    return found;
}

DiscoveredAccounts discover_local_accounts(const std::filesystem::path& home, std::uint64_t since_ms,
                                           std::uint64_t now_ms) {
    return run_discovery(discovery_steps(), DiscoveryInput{home, since_ms, now_ms});
}

bool reconcile_codex(std::vector<QuotaItem>& imported_shown, const std::optional<QuotaItem>& local,
                     std::uint64_t now_ms) {
    if (!local) return false;
    const std::string key = label_key(local->account_label);
    if (key.empty()) return false;
    bool matched = false;
    for (auto& item : imported_shown) {
        if (item.provider != "codex" || label_key(item.account_label) != key) continue;
        item.is_active = true;
        item.used_window_tokens = local->used_window_tokens;
        item.extra_accounts_count = local->extra_accounts_count;
        // The live figures replace the file's only while they are the newer and still hold.
        if (local->reset_at_ms > now_ms && local->quota_known && local->last_seen_ms > item.last_seen_ms) {
            item.remaining_pct = local->remaining_pct;
            item.reset_at_ms = local->reset_at_ms;
            item.window_label = local->window_label;
            item.secondary_window = local->secondary_window;
            item.last_seen_ms = local->last_seen_ms;
            item.stale = false;
        }
        matched = true;
    }
    return matched;
}

std::optional<QuotaItem> next_antigravity_item(std::span<const QuotaItem> items, std::size_t& position) {
    for (; position < items.size(); ++position)
        if (items[position].provider == "antigravity") return items[position++];
    return std::nullopt;
}

bool reconcile_antigravity(std::vector<QuotaItem>& imported_shown, const std::optional<QuotaItem>& local,
                           std::uint64_t now_ms, std::vector<QuotaItem>& set_aside) {
    std::vector<QuotaItem> imported;
    std::size_t position = 0;
    while (auto item = next_antigravity_item(imported_shown, position)) imported.push_back(std::move(*item));
    std::erase_if(imported_shown, [](const QuotaItem& item) { return item.provider == "antigravity"; });

    const std::string key = local ? label_key(local->account_label) : std::string();
    const std::size_t others = imported.empty() ? 0 : imported.size() - 1;
    bool matched = false;
    for (std::size_t i = 0; i < imported.size(); ++i) {
        QuotaItem& item = imported[i];
        // Without a label to go by, the first imported account is taken for the local one.
        const bool match = key.empty() ? i == 0 : label_key(item.account_label) == key;
        if (match) {
            if (local) {
                item.used_window_tokens = local->used_window_tokens;
                item.extra_accounts_count =
                    std::max<std::uint32_t>(local->extra_accounts_count, static_cast<std::uint32_t>(others));
                if (local->reset_at_ms > now_ms && !item.quota_known) {
                    item.window_label = local->window_label;
                    item.reset_at_ms = local->reset_at_ms;
                }
            }
            item.is_active = true;
            matched = true;
            imported_shown.push_back(std::move(item));
        } else if (item.quota_known) {
            imported_shown.push_back(std::move(item));
        } else {
            set_aside.push_back(std::move(item));
        }
    }
    return matched;
}

DiscoveredAccounts land_first_readings(FirstReadings readings, std::uint64_t now_ms) {
    // Only the first account the Codex reader shows is the local one.
    std::optional<QuotaItem> codex = first_of(readings.codex.shown);
    std::optional<QuotaItem> antigravity = first_of(readings.antigravity.shown);
    std::vector<QuotaItem>& imported = readings.imported.shown;
    const bool codex_matched = reconcile_codex(imported, codex, now_ms);
    std::vector<QuotaItem> set_aside;
    const bool antigravity_matched = reconcile_antigravity(imported, antigravity, now_ms, set_aside);

    DiscoveredAccounts out;
    if (codex && !codex_matched) out.shown.push_back(std::move(*codex));
    if (antigravity && !antigravity_matched) out.shown.push_back(std::move(*antigravity));
    append(out.shown, imported);
    append(out.shown, readings.claude.shown);
    append(out.shown, readings.cursor.shown);

    append(out.candidates, set_aside);
    for (auto& item : readings.imported.candidates)
        if (!has_id(out.shown, item.id)) out.candidates.push_back(std::move(item));
    const bool file_shows_codex = std::any_of(out.shown.begin(), out.shown.end(), [](const QuotaItem& item) {
        return item.provider == "codex" && item.data_origin == "magpie";
    });
    if (!file_shows_codex) append(out.candidates, readings.codex.candidates);
    append(out.candidates, readings.antigravity.candidates);
    append(out.candidates, readings.claude.candidates);
    return out;
}

std::string label_key(std::string_view label) {
    if (!common::is_valid_utf8(label)) return std::string(label);
    auto dot = label.find("\u00B7");
    return common::to_lower_utf8(common::trim_unicode(label.substr(0, dot)));
}

}  // namespace mizzlet::ai_quota
