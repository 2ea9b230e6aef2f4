#include "ai_quota/accounts/copilot_accounts.hpp"

#include "ai_quota/accounts/cursor_accounts.hpp"
#include "common/text.hpp"

namespace mizzlet::ai_quota {

namespace {

using ai_monitor::kCopilot;
constexpr std::string_view kPrefix = "github-";
constexpr std::string_view kSuffix = "-usages";

// The account a usage row's key names: the text between "github-" and "-usages", trimmed.
std::string account_of(std::string_view key) {
    if (key.size() < kPrefix.size() + kSuffix.size() || !key.starts_with(kPrefix) || !key.ends_with(kSuffix)) return "";
    return std::string(common::trim_unicode(key.substr(kPrefix.size(), key.size() - kPrefix.size() - kSuffix.size())));
}

}  // namespace

DiscoveredAccounts discover_copilot(const DiscoveryInput& input) {
    auto db = open_editor_state(input.home, kCopilot);
    if (!db) return {};
    auto query = common::SqliteQuery::prepare(
        *db, "SELECT key, value, typeof(key), typeof(value) FROM ItemTable WHERE key LIKE 'github-%-usages'");
    if (!query) return {};
    DiscoveredAccounts found;
    while (query->step()) {  // an error while stepping ends the rows
        if (query->text(2) != "text" || query->text(3) != "text") continue;
        const std::string key = common::to_utf8_lossy(query->text(0).value_or(""));
        const std::string value = common::to_utf8_lossy(query->text(1).value_or(""));
        if (common::to_lower_utf8(value).find("copilot") == std::string::npos) continue;
        const std::string account = account_of(key);
        if (account.empty()) continue;

        QuotaItem item = observed_item(kCopilot, kCopilot.local, input.now_ms);
        item.id = std::string(kCopilot.id) + "::" + account;
        item.account_id = account;
        item.account_label = "@" + account;
        item.plan = "VS Code 本地扩展";
        item.window_label = "纯本地观测";
        item.is_active = found.candidates.empty();
        found.candidates.push_back(std::move(item));
    }
    return found;
}

}  // namespace mizzlet::ai_quota
