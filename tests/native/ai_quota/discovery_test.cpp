// Discovery with readers the tests give: how the local Codex and Antigravity accounts fit into
// the imported ones, which list every account lands in, which readers do not run, and the
// board those lists make with the store's hidden ids.
#include <map>

#include <gtest/gtest.h>

#include "account_fixture.hpp"
#include "ai_quota/discovery.hpp"
#include "ai_quota/overview.hpp"
#include "ai_quota/store.hpp"
#include "temp_home.hpp"

using namespace mizzlet;
using namespace mizzlet::ai_quota;
using namespace mizzlet::quota_test;
using test_support::QuotaHome;

namespace {

QuotaItem item(std::string id, std::string provider, std::string label = "") {
    QuotaItem q;
    q.id = std::move(id);
    q.provider = std::move(provider);
    q.account_label = std::move(label);
    return q;
}

QuotaItem imported(std::string id, std::string provider, std::string label, bool known = true) {
    QuotaItem q = item(std::move(id), std::move(provider), std::move(label));
    q.data_origin = "magpie";
    q.quota_known = known;
    q.remaining_pct = 40;
    q.reset_at_ms = kNow + 3 * kHour;
    q.window_label = "5h 窗";
    q.last_seen_ms = kNow - kHour;
    return q;
}

QuotaItem local_codex(std::string label) {
    QuotaItem q = item("codex::acct", "codex", std::move(label));
    q.is_active = true;
    q.quota_known = true;
    q.remaining_pct = 90;
    q.reset_at_ms = kNow + kHour;
    q.window_label = "local window";
    q.secondary_window = QuotaWindow{"7天窗", 70, kNow + kDay, 10080, {}};
    q.used_window_tokens = 1234;
    q.extra_accounts_count = 2;
    q.last_seen_ms = kNow - kMinute;
    return q;
}

std::vector<std::string> ids(const std::vector<QuotaItem>& items) {
    std::vector<std::string> out;
    for (const auto& q : items) out.push_back(q.id);
    return out;
}

const QuotaItem& by_id(const std::vector<QuotaItem>& items, const std::string& id) {
    auto it = std::find_if(items.begin(), items.end(), [&](const QuotaItem& q) { return q.id == id; });
    EXPECT_NE(it, items.end()) << id;
    return *it;
}

// Readers that give fixed lists and count how often they were asked.
struct FakeReaders {
    DiscoveredAccounts imported, codex, antigravity, claude, cursor, workbuddy, trae, kiro, copilot, doubao;
    std::map<std::string, int> calls;

    AccountReaders readers() {
        auto fixed = [this](const char* name, DiscoveredAccounts* found) -> AccountReader {
            return [this, name, found](const DiscoveryInput&) {
                ++calls[name];
                return *found;
            };
        };
        return {fixed("imported", &imported), fixed("codex", &codex),   fixed("antigravity", &antigravity),
                fixed("claude", &claude),     fixed("cursor", &cursor), fixed("workbuddy", &workbuddy),
                fixed("trae", &trae),         fixed("kiro", &kiro),     fixed("copilot", &copilot),
                fixed("doubao", &doubao)};
    }

    DiscoveredAccounts run() {
        auto steps = discovery_steps_for(readers());
        return run_discovery(steps, input_for("/nowhere"));
    }
};

}  // namespace

TEST(QuotaDiscovery, TheLocalCodexAccountFillsTheImportedOne) {
    std::vector<QuotaItem> shown = {imported("codex::work", "codex", "work"), imported("codex::home", "codex", "home"),
                                    imported("codex::work2", "codex", " WORK · Team")};
    EXPECT_TRUE(reconcile_codex(shown, local_codex("Work · Plus"), kNow));
    for (const auto* id : {"codex::work", "codex::work2"}) {
        const QuotaItem& q = by_id(shown, id);
        EXPECT_TRUE(q.is_active) << id;
        EXPECT_EQ(q.used_window_tokens, 1234u) << id;
        EXPECT_EQ(q.extra_accounts_count, 2u) << id;
        EXPECT_DOUBLE_EQ(q.remaining_pct, 90) << id;  // the live reading is the newer one
        EXPECT_EQ(q.window_label, "local window") << id;
        EXPECT_EQ(q.last_seen_ms, kNow - kMinute) << id;
        ASSERT_TRUE(q.secondary_window.has_value()) << id;
    }
    EXPECT_FALSE(by_id(shown, "codex::home").is_active);

    // The live figures replace the file's only while the window holds, the quota is known and
    // the reading is newer; the rest of the match happens regardless.
    struct Case {
        const char* name;
        std::uint64_t reset;
        bool known;
        std::uint64_t seen;
    } stale_cases[] = {{"window ended", kNow, true, kNow},
                       {"not measured", kNow + kHour, false, kNow},
                       {"older reading", kNow + kHour, true, kNow - 2 * kHour}};
    for (const auto& c : stale_cases) {
        std::vector<QuotaItem> one = {imported("codex::work", "codex", "work")};
        one[0].stale = true;
        QuotaItem local = local_codex("work");
        local.reset_at_ms = c.reset;
        local.quota_known = c.known;
        local.last_seen_ms = c.seen;
        EXPECT_TRUE(reconcile_codex(one, local, kNow)) << c.name;
        EXPECT_TRUE(one[0].is_active) << c.name;
        EXPECT_EQ(one[0].used_window_tokens, 1234u) << c.name;
        EXPECT_DOUBLE_EQ(one[0].remaining_pct, 40) << c.name;
        EXPECT_EQ(one[0].window_label, "5h 窗") << c.name;
        EXPECT_TRUE(one[0].stale) << c.name;
    }

    std::vector<QuotaItem> unlabeled = {imported("codex::work", "codex", "")};
    EXPECT_FALSE(reconcile_codex(unlabeled, local_codex(" · Plus"), kNow));
    EXPECT_FALSE(unlabeled[0].is_active);
    std::vector<QuotaItem> other_provider = {imported("cursor::work", "cursor", "work"),
                                             imported("x", "Codex", "work")};
    EXPECT_FALSE(reconcile_codex(other_provider, local_codex("work"), kNow));
    EXPECT_FALSE(reconcile_codex(other_provider, std::nullopt, kNow));
}

TEST(QuotaDiscovery, TheLocalAntigravityAccountAmongTheImportedOnes) {
    QuotaItem local = item("antigravity", "antigravity", "me@gmail.com");
    local.used_window_tokens = 77;
    local.window_label = "5h 滚动窗";
    local.reset_at_ms = kNow + kHour;
    std::vector<QuotaItem> shown = {imported("antigravity::a", "antigravity", "other@gmail.com", false),
                                    imported("codex::x", "codex", "x"),
                                    imported("antigravity::me", "antigravity", "ME@gmail.com · Pro", false),
                                    imported("antigravity::b", "antigravity", "b@gmail.com", true)};
    std::vector<QuotaItem> set_aside;
    EXPECT_TRUE(reconcile_antigravity(shown, local, kNow, set_aside));
    EXPECT_EQ(ids(shown), (std::vector<std::string>{"codex::x", "antigravity::me", "antigravity::b"}));
    EXPECT_EQ(ids(set_aside), (std::vector<std::string>{"antigravity::a"}));
    const QuotaItem& me = by_id(shown, "antigravity::me");
    EXPECT_TRUE(me.is_active);
    EXPECT_EQ(me.used_window_tokens, 77u);
    EXPECT_EQ(me.extra_accounts_count, 2u);   // three imported accounts of which this is one
    EXPECT_EQ(me.window_label, "5h 滚动窗");  // not measured in the file: the local window shows
    EXPECT_EQ(me.reset_at_ms, kNow + kHour);
    EXPECT_FALSE(by_id(shown, "antigravity::b").is_active);

    // Without a local account the first imported one is taken for it.
    std::vector<QuotaItem> without = {imported("antigravity::a", "antigravity", "a", false),
                                      imported("antigravity::b", "antigravity", "b", false),
                                      imported("antigravity::c", "antigravity", "c", true)};
    set_aside.clear();
    EXPECT_TRUE(reconcile_antigravity(without, std::nullopt, kNow, set_aside));
    EXPECT_EQ(ids(without), (std::vector<std::string>{"antigravity::a", "antigravity::c"}));
    EXPECT_TRUE(without[0].is_active);
    EXPECT_EQ(without[0].window_label, "5h 窗");
    EXPECT_EQ(ids(set_aside), (std::vector<std::string>{"antigravity::b"}));

    std::size_t position = 0;
    std::vector<QuotaItem> none = {item("a", "Antigravity"), item("b", "codex")};
    EXPECT_FALSE(next_antigravity_item(none, position).has_value());
    std::vector<QuotaItem> two = {item("a", "antigravity"), item("b", "codex"), item("c", "antigravity")};
    position = 0;
    EXPECT_EQ(next_antigravity_item(two, position)->id, "a");
    EXPECT_EQ(next_antigravity_item(two, position)->id, "c");
    EXPECT_FALSE(next_antigravity_item(two, position).has_value());
}

TEST(QuotaDiscovery, WhereEveryAccountLands) {
    FakeReaders fake;
    fake.imported.shown = {imported("codex::work", "codex", "work"),
                           imported("antigravity::x", "antigravity", "x", false), imported("trae::me", "trae", "me"),
                           imported("antigravity::y", "antigravity", "y", false)};
    fake.imported.candidates = {imported("trae::me", "trae", "me"), imported("kiro::me", "kiro", "me")};
    fake.codex.shown = {local_codex("Work · Plus"), item("codex::dropped", "codex")};
    fake.codex.candidates = {item("codex::old", "codex")};
    fake.antigravity.shown = {item("antigravity", "antigravity", "me@gmail.com")};
    fake.antigravity.candidates = {item("antigravity::other", "antigravity")};
    fake.claude.shown = {item("claude", "claude")};
    fake.cursor.shown = {item("cursor", "cursor")};
    fake.workbuddy.candidates = {item("workbuddy::1", "workbuddy", "A")};
    fake.trae.candidates = {item("trae", "trae")};
    fake.kiro.candidates = {item("kiro", "kiro")};
    fake.copilot.candidates = {item("copilot::me", "copilot")};
    fake.doubao.candidates = {item("doubao", "doubao")};

    auto found = fake.run();
    // Codex matched an imported account, so only the file's one shows; the local Antigravity
    // account matched none and shows second; the imported Antigravity accounts not measured
    // and not matched are set aside.
    EXPECT_EQ(ids(found.shown),
              (std::vector<std::string>{"antigravity", "codex::work", "trae::me", "claude", "cursor"}));
    EXPECT_EQ(ids(found.candidates),
              (std::vector<std::string>{"antigravity::x", "antigravity::y", "kiro::me", "antigravity::other",
                                        "workbuddy::1", "copilot::me", "doubao"}));
    // Trae is shown and Kiro offered already: their readers never looked.
    EXPECT_EQ(fake.calls["trae"], 0);
    EXPECT_EQ(fake.calls["kiro"], 0);
    for (const char* reader :
         {"imported", "codex", "antigravity", "claude", "cursor", "workbuddy", "copilot", "doubao"})
        EXPECT_EQ(fake.calls[reader], 1) << reader;
}

TEST(QuotaDiscovery, CandidateReadersLookAtTheListsSoFar) {
    struct Case {
        const char* name;
        std::vector<QuotaItem> imported_shown;
        std::vector<QuotaItem> imported_candidates;
        std::vector<std::string> candidates;
    } cases[] = {
        {"nothing imported",
         {},
         {},
         {"codex::old", "workbuddy::1", "workbuddy::2", "trae", "kiro", "copilot::me", "doubao"}},
        {"an offered Doubao does not stop the Doubao reader",
         {},
         {imported("doubao::x", "doubao", "x")},
         {"doubao::x", "codex::old", "workbuddy::1", "workbuddy::2", "trae", "kiro", "copilot::me", "doubao"}},
        {"a shown Doubao does",
         {imported("doubao::x", "doubao", "x")},
         {},
         {"codex::old", "workbuddy::1", "workbuddy::2", "trae", "kiro", "copilot::me"}},
        {"an offered Copilot stops the Copilot reader",
         {},
         {imported("github-copilot::me", "copilot", "me")},
         {"github-copilot::me", "codex::old", "workbuddy::1", "workbuddy::2", "trae", "kiro", "doubao"}},
        {"a WorkBuddy account shown under the same label is not offered again",
         {imported("workbuddy::team", "workbuddy", "team-a")},
         {},
         {"codex::old", "workbuddy::2", "trae", "kiro", "copilot::me", "doubao"}},
        {"the file's own Codex account hides the remembered workspaces",
         {imported("codex::other", "codex", "someone else")},
         {imported("codex::other", "codex", "someone else")},
         {"workbuddy::1", "workbuddy::2", "trae", "kiro", "copilot::me", "doubao"}},
    };
    for (const auto& c : cases) {
        FakeReaders fake;
        fake.imported.shown = c.imported_shown;
        fake.imported.candidates = c.imported_candidates;
        fake.codex.shown = {local_codex("mine@example.com")};
        fake.codex.candidates = {item("codex::old", "codex")};
        fake.workbuddy.candidates = {item("workbuddy::1", "workbuddy", " Team-A "),
                                     item("workbuddy::2", "workbuddy", "Team-A · Pro")};
        fake.trae.candidates = {item("trae", "trae")};
        fake.kiro.candidates = {item("kiro", "kiro")};
        fake.copilot.candidates = {item("copilot::me", "copilot")};
        fake.doubao.candidates = {item("doubao", "doubao")};
        EXPECT_EQ(ids(fake.run().candidates), c.candidates) << c.name;
    }
}

TEST(QuotaDiscovery, AnIdleClaudeCodeIsOfferedAndAnUnmatchedCodexShowsFirst) {
    FakeReaders fake;
    fake.imported.shown = {imported("cursor::me", "cursor", "me")};
    fake.codex.shown = {local_codex("")};  // no label: nothing to match by
    fake.claude.candidates = {item("claude", "claude")};
    auto found = fake.run();
    EXPECT_EQ(ids(found.shown), (std::vector<std::string>{"codex::acct", "cursor::me"}));
    EXPECT_EQ(ids(found.candidates), (std::vector<std::string>{"claude"}));
}

TEST(QuotaDiscovery, TheBoardKeepsHiddenAccountsAway) {
    QuotaHome home;
    {
        auto lock = lock_quota_store(home.path());
        QuotaStore store = new_quota_store();
        store.hidden_ids = {"claude", "trae"};
        ASSERT_TRUE(save_quota_store(home.path(), store).has_value());
    }
    FakeReaders fake;
    fake.codex.shown = {local_codex("me@example.com")};
    fake.claude.shown = {item("claude", "claude", "me@example.com")};
    fake.trae.candidates = {item("trae", "trae")};
    auto steps = discovery_steps_for(fake.readers());
    OverviewSources sources;
    sources.discover = [&](const fs::path& h, std::uint64_t since, std::uint64_t now) {
        return run_discovery(steps, DiscoveryInput{h, since, now});
    };
    sources.tokens = [](const fs::path&, std::uint64_t, std::uint64_t) {
        return std::vector<ToolTokens>{{"codex", 500}, {"claude", 900}};
    };
    auto snapshot = build_quota_overview(home.path(), kNow - 12 * kHour, kNow, sources);
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
    // The hidden Claude Code account stays off the board; a hidden candidate is still offered.
    EXPECT_EQ(ids(snapshot->items), (std::vector<std::string>{"codex::acct"}));
    EXPECT_EQ(snapshot->items[0].used_today_tokens, 500u);
    EXPECT_EQ(ids(snapshot->discovered_extras), (std::vector<std::string>{"trae"}));
}
