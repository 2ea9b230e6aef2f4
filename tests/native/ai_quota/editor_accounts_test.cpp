// Cursor's and VS Code's settings databases: the Cursor account and the GitHub Copilot ones.
#include <gtest/gtest.h>

#include "account_fixture.hpp"
#include "ai_monitor/sqlite_fixture.hpp"
#include "ai_quota/accounts/copilot_accounts.hpp"
#include "ai_quota/accounts/cursor_accounts.hpp"
#include "temp_home.hpp"

using namespace mizzlet;
using namespace mizzlet::ai_quota;
using namespace mizzlet::quota_test;
using ai_monitor_test::SqliteFixture;
using test_support::QuotaHome;

namespace {

// The editor's database under the XDG config home, where the editors keep it on Linux.
fs::path state_db(const QuotaHome& home, const char* editor) {
    return home.path() / ".config" / editor / "User" / "globalStorage" / "state.vscdb";
}

void item_table(SqliteFixture& db) {
    db.exec("CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB)");
}

}  // namespace

TEST(QuotaEditorAccounts, CursorAccountAndMembership) {
    struct Case {
        const char* name;
        const char* email_sql;       // the value expression, nullptr: no row
        const char* membership_sql;  // likewise
        bool item;
        const char* plan;
    } cases[] = {
        {"pro", "'me@example.com'", "'pro'", true, "Pro"},
        {"free trial", "'me@example.com'", "'free_trial'", true, "Free_trial"},
        {"no membership row", "'me@example.com'", nullptr, true, "本地已安装"},
        {"a blank membership", "'me@example.com'", "'   '", true, ""},
        {"a membership stored as a blob", "'me@example.com'", "X'70726f'", true, "本地已安装"},
        {"a blank address", "'   '", "'pro'", false, ""},
        {"an address stored as a blob", "X'6d65406578'", "'pro'", false, ""},
        {"no address", nullptr, "'pro'", false, ""},
    };
    for (const auto& c : cases) {
        QuotaHome home;
        {
            SqliteFixture db(state_db(home, "Cursor"));
            item_table(db);
            if (c.email_sql)
                db.exec(
                    fmt::format("INSERT INTO ItemTable VALUES ('cursorAuth/cachedEmail', {})", c.email_sql).c_str());
            if (c.membership_sql)
                db.exec(fmt::format("INSERT INTO ItemTable VALUES ('cursorAuth/stripeMembershipType', {})",
                                    c.membership_sql)
                            .c_str());
        }
        auto found = discover_cursor(input_for(home.path()));
        EXPECT_TRUE(found.candidates.empty()) << c.name;
        ASSERT_EQ(found.shown.size(), c.item ? 1u : 0u) << c.name;
        if (!c.item) continue;
        const QuotaItem& item = found.shown[0];
        EXPECT_EQ(item.plan, c.plan) << c.name;
        EXPECT_EQ(item.id, "cursor") << c.name;
        EXPECT_EQ(item.account_label, "me@example.com") << c.name;
        EXPECT_EQ(item.cycle, "monthly") << c.name;
        EXPECT_TRUE(item.is_active) << c.name;
    }
}

TEST(QuotaEditorAccounts, NoDatabaseNoCursorAndNothingCreated) {
    QuotaHome home;
    EXPECT_TRUE(discover_cursor(input_for(home.path())).shown.empty());
    write_file(state_db(home, "Cursor"), "not a database");
    EXPECT_TRUE(discover_cursor(input_for(home.path())).shown.empty());
    fs::create_directories(state_db(home, "Code"));  // a folder in the database's place
    EXPECT_TRUE(discover_copilot(input_for(home.path())).candidates.empty());
    EXPECT_TRUE(fs::is_empty(state_db(home, "Code")));
}

TEST(QuotaEditorAccounts, CopilotAccountsFromTheUsageRows) {
    QuotaHome home;
    {
        SqliteFixture db(state_db(home, "Code"));
        item_table(db);
        db.exec(R"(INSERT INTO ItemTable VALUES
            ('github-user-a-usages', '[{"extensionId":"GitHub.copilot-chat","lastUsed":1}]'),
            ('github-user-b-usages', '[{"extensionId":"ms-vscode.remote"}]'),
            ('github--usages', '[{"extensionId":"github.copilot"}]'),
            ('GITHUB-x-usages', '[{"extensionId":"github.copilot"}]'),
            ('github-blob-usages', X'636f70696c6f74'),
            ('github- spaced -usages', '[{"extensionId":"GitHub.Copilot"}]'),
            ('github-user-c-usages', 'copilot'))");
    }
    auto found = discover_copilot(input_for(home.path()));
    EXPECT_TRUE(found.shown.empty());
    std::vector<std::string> ids;
    for (const auto& item : found.candidates) ids.push_back(item.id);
    // SQLite's row order for this table is the insertion order.
    EXPECT_EQ(ids, (std::vector<std::string>{"copilot::user-a", "copilot::spaced", "copilot::user-c"}));
    ASSERT_FALSE(found.candidates.empty());
    EXPECT_EQ(found.candidates[0].account_label, "@user-a");
    EXPECT_TRUE(found.candidates[0].is_active);
    EXPECT_FALSE(found.candidates[1].is_active);
    EXPECT_EQ(found.candidates[0].plan, "VS Code 本地扩展");
}
