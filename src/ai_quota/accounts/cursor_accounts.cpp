#include "ai_quota/accounts/cursor_accounts.hpp"

#include "ai_quota/accounts/discovery_files.hpp"
#include "common/text.hpp"

namespace mizzlet::ai_quota {

namespace {

using ai_monitor::kCursor;

}  // namespace

std::optional<common::SqliteDb> open_editor_state(const std::filesystem::path& home,
                                                  const ai_monitor::ToolProfile& editor) {
    auto path = app_data_dir(home, std::string(editor.app_folder()) + "/User/globalStorage/state.vscdb");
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
    auto db = open_editor_state(input.home, kCursor);
    if (!db) return {};
    auto email = item_table_text(*db, "cursorAuth/cachedEmail");
    if (!email || common::trim_unicode(*email).empty()) return {};
    auto membership = item_table_text(*db, "cursorAuth/stripeMembershipType");

    QuotaItem item = observed_item(kCursor, kCursor.local, input.now_ms);
    item.id = kCursor.id;
    item.account_id = *email;
    item.account_label = *email;
    item.plan = membership && !membership->empty() ? plan_label(*membership) : "本地已安装";
    item.window_label = "纯本地观测";
    item.is_active = true;
    return one_account(std::move(item), true);
}

}  // namespace mizzlet::ai_quota
