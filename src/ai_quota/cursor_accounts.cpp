#include "ai_quota/cursor_accounts.hpp"

#include "ai_quota/discovery_files.hpp"
#include "common/text.hpp"

namespace mizzlet::ai_quota {

namespace {

constexpr std::chrono::milliseconds kDatabaseWait{200};

}  // namespace

std::optional<common::SqliteDb> open_editor_state(const std::filesystem::path& home, std::string_view relative) {
    auto path = app_data_dir(home, relative);
    if (!path) return std::nullopt;
    auto db = common::open_sqlite_readonly(*path, kDatabaseWait);
    if (!db) return std::nullopt;
    return std::move(*db);
}

std::optional<std::string> item_table_text(const common::SqliteDb& db, std::string_view key) {
    // typeof() tells a text from a blob that SQLite would also hand out as bytes.
    auto query = common::SqliteQuery::prepare(db, "SELECT value, typeof(value) FROM ItemTable WHERE key = ?1");
    if (!query) return std::nullopt;
    query->bind(1, key);
    if (!query->step() || query->text(1) != "text") return std::nullopt;
    auto text = query->text(0);
    if (!text) return std::nullopt;
    return common::to_utf8_lossy(*text);  // the database does not check what it was given
}

DiscoveredAccounts discover_cursor(const DiscoveryInput& input) {
    auto db = open_editor_state(input.home, "Cursor/User/globalStorage/state.vscdb");
    if (!db) return {};
    auto email = item_table_text(*db, "cursorAuth/cachedEmail");
    if (!email || common::trim_unicode(*email).empty()) return {};
    auto membership = item_table_text(*db, "cursorAuth/stripeMembershipType");

    QuotaItem item = observed_item(input.now_ms);
    item.id = "cursor";
    item.provider = "cursor";
    item.account_id = *email;
    item.account_label = *email;
    item.name = "Cursor";
    item.plan = membership && !membership->empty() ? plan_label(*membership) : "本地已安装";
    item.color = "#a78bfa";
    item.cycle = "monthly";
    item.window_label = "纯本地观测";
    item.strengths = "代码补全 / 局部微调";
    item.note = "从 Cursor state.vscdb 本地只读获取当前账号与会员类型";
    item.is_active = true;
    DiscoveredAccounts found;
    found.shown.push_back(std::move(item));
    return found;
}

}  // namespace mizzlet::ai_quota
