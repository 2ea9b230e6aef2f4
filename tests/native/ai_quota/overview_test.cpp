// The overview: discovery merged into the store, cycles, today's tokens, order and advice.
#include <fstream>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ai_quota/commands.hpp"
#include "ai_quota/overview.hpp"
#include "ai_quota/record_json.hpp"
#include "ai_quota/store.hpp"
#include "common/files.hpp"
#include "temp_home.hpp"

using namespace mizzlet;
using namespace mizzlet::ai_quota;
using test_support::QuotaHome;

namespace {

constexpr std::uint64_t kOverviewNow = 1'700'000'000'000;

QuotaItem stored_item(std::string id, std::string provider = "", std::string source = "") {
    QuotaItem q;
    q.id = std::move(id);
    q.provider = std::move(provider);
    q.source = std::move(source);
    return q;
}

void put_store(const QuotaHome& home, const QuotaStore& store) {
    auto lock = lock_quota_store(home.path());
    ASSERT_TRUE(save_quota_store(home.path(), store).has_value());
}

QuotaStore stored(const QuotaHome& home) {
    auto store = read_quota_store_text(common::read_file(home.store()).value_or(""));
    EXPECT_TRUE(store.has_value());
    return store.value_or(QuotaStore{});
}

OverviewSources sources(DiscoveredAccounts found, std::vector<ToolTokens> tokens = {}) {
    OverviewSources s;
    s.discover = [found](const std::filesystem::path&, std::uint64_t, std::uint64_t) { return found; };
    s.tokens = [tokens](const std::filesystem::path&, std::uint64_t, std::uint64_t) { return tokens; };
    return s;
}

const QuotaItem& item_by_id(const std::vector<QuotaItem>& items, const std::string& id) {
    auto it = std::find_if(items.begin(), items.end(), [&](const QuotaItem& q) { return q.id == id; });
    EXPECT_NE(it, items.end()) << id;
    return *it;
}

}  // namespace

TEST(QuotaOverview, ProviderFromId) {
    struct Case {
        const char* id;
        const char* provider;
    } cases[] = {
        {"cursor::me@x.io", "cursor"},
        {"Trae-CN::1", "trae"},
        {"trae-global", "trae"},
        {"workbuddy-ai::a", "workbuddy"},
        {"github-copilot::x", "copilot"},
        {"doubao_work", "doubao"},
        {"DEEPSEEK_HARNESS::z", "deepseek_harness"},
        {"kiro::7", "kiro"},
        {"codex", "codex"},
        {"claude:x", "custom"},
        {"", "custom"},
        {"nothing::codex", "custom"},
    };
    for (const auto& c : cases) EXPECT_EQ(provider_from_id(c.id), c.provider) << c.id;
}

TEST(QuotaOverview, LabelKey) {
    struct Case {
        const char* label;
        const char* key;
    } cases[] = {{"Work · Pro", "work"}, {" work", "work"}, {"ÄBC·x", "äbc"}, {"   ", ""}, {"", ""}, {"a·b·c", "a"}};
    for (const auto& c : cases) EXPECT_EQ(label_key(c.label), c.key) << c.label;
}

TEST(QuotaOverview, MergeKeepsWhatTheUserEntered) {
    QuotaItem base = stored_item("codex::a", "codex");
    base.name = "Mine";
    base.color = "#fff";
    base.strengths = "s";
    base.used_today_tokens = 7;
    base.remaining_pct = 40;
    base.reset_at_ms = 5;
    base.cycle = "weekly";
    base.plan = "Pro";
    base.quota_known = true;
    base.note = "n";
    base.account_label = "me@x.io";
    base.reset_card = ResetCardConfig{true, "mine", 1, {}, {}, 0, {}};

    QuotaItem found = stored_item("codex::a", "codex", "local-live");
    found.name = "Found";
    found.is_active = true;
    found.account_label = "Codex 历史号 2";
    found.plan = "Plus";
    found.remaining_pct = 90;
    found.reset_at_ms = 9;
    found.cycle = "5h";
    found.window_label = "5h 窗";
    found.auto_reset = true;
    found.secondary_window = QuotaWindow{"7天窗", 50, 1, 2, {}};
    found.reset_card = ResetCardConfig{true, "found", 3, {}, {}, 0, {}};
    found.last_seen_ms = kOverviewNow;
    found.used_window_tokens = 11;
    found.data_origin = "local-jsonl";
    found.note = "found note";

    struct Case {
        const char* name;
        std::string stored_source;
        std::string found_source;
        std::string stored_label;
    } cases[] = {{"manual", "manual", "local-live", "me@x.io"},
                 {"live", "local-obs", "local-live", ""},
                 {"observed", "local-live", "local-obs", "Codex 历史号 1"}};
    for (const auto& c : cases) {
        QuotaItem s = base;
        s.source = c.stored_source;
        s.account_label = c.stored_label;
        QuotaItem f = found;
        f.source = c.found_source;
        merge_discovered_item(s, f);
        // Always from discovery; never from it.
        EXPECT_TRUE(s.is_active) << c.name;
        EXPECT_EQ(s.last_seen_ms, kOverviewNow);
        EXPECT_EQ(s.used_window_tokens, 11u);
        EXPECT_EQ(s.data_origin, "local-jsonl");
        EXPECT_EQ(s.name, "Mine");
        EXPECT_EQ(s.color, "#fff");
        EXPECT_EQ(s.strengths, "s");
        EXPECT_EQ(s.used_today_tokens, 7u);
        // A history label never replaces a real one.
        EXPECT_EQ(s.account_label, c.stored_label == "me@x.io" ? "me@x.io" : "Codex 历史号 2") << c.name;
        const bool manual = c.stored_source == "manual";
        EXPECT_EQ(s.plan, manual ? "Pro" : "Plus") << c.name;
        EXPECT_EQ(s.reset_card->label, manual ? "mine" : "found") << c.name;
        if (manual) {
            EXPECT_EQ(s.remaining_pct, 40);
            EXPECT_EQ(s.reset_at_ms, 5u);
            EXPECT_EQ(s.cycle, "weekly");
            EXPECT_EQ(s.note, "n");
            EXPECT_EQ(s.source, "manual");
            EXPECT_TRUE(s.quota_known);
        } else if (c.found_source == "local-live") {
            EXPECT_EQ(s.remaining_pct, 90);
            EXPECT_EQ(s.cycle, "5h");
            EXPECT_TRUE(s.auto_reset);
            EXPECT_EQ(s.secondary_window, found.secondary_window);
            EXPECT_TRUE(s.quota_known);
            EXPECT_EQ(s.source, "local-live");
        } else {
            EXPECT_EQ(s.remaining_pct, 40);  // the figure stays, but is no longer known
            EXPECT_EQ(s.cycle, "weekly");
            EXPECT_EQ(s.reset_at_ms, 9u);
            EXPECT_EQ(s.window_label, "5h 窗");
            EXPECT_EQ(s.note, "found note");
            EXPECT_FALSE(s.quota_known);
            EXPECT_EQ(s.source, "local-obs");
        }
    }
}

TEST(QuotaOverview, DiscoveredAccountsJoinTheBoard) {
    QuotaHome home;
    QuotaStore store = new_quota_store();
    store.items = {stored_item("codex::old", "codex"), stored_item("codex::a", "codex", "manual"),
                   stored_item("claude::x", "claude")};
    store.items[0].is_active = true;
    store.hidden_ids = {"cursor::gone", "trae::hidden"};
    put_store(home, store);

    QuotaItem live = stored_item("codex::a", "codex", "local-live");
    live.is_active = true;
    QuotaItem fresh = stored_item("antigravity::n", "antigravity", "local-obs");
    QuotaItem candidate_on_board = stored_item("claude::x", "claude", "local-obs");
    candidate_on_board.account_label = "c@x.io";
    DiscoveredAccounts found{{live, stored_item("cursor::gone", "cursor"), fresh},
                             {candidate_on_board, stored_item("trae::hidden", "trae"), stored_item("kiro::1", "kiro")}};

    auto snapshot = build_quota_overview(home.path(), 0, kOverviewNow, sources(found));
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
    EXPECT_FALSE(item_by_id(snapshot->items, "codex::old").is_active);
    EXPECT_TRUE(item_by_id(snapshot->items, "codex::a").is_active);
    EXPECT_EQ(item_by_id(snapshot->items, "claude::x").account_label, "c@x.io");
    EXPECT_EQ(snapshot->items.size(), 4u);  // the hidden account stays away
    ASSERT_EQ(snapshot->discovered_extras.size(), 2u);
    EXPECT_EQ(snapshot->discovered_extras[0].id, "trae::hidden");  // candidates ignore hidden ids
    EXPECT_EQ(snapshot->discovered_extras[1].id, "kiro::1");

    // Saved in stored order, the new account appended.
    QuotaStore after = stored(home);
    std::vector<std::string> ids;
    for (const auto& q : after.items) ids.push_back(q.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"codex::old", "codex::a", "claude::x", "antigravity::n"}));
    EXPECT_EQ(after.hidden_ids, store.hidden_ids);
}

TEST(QuotaOverview, TodaysTokensFollowTheActiveAccount) {
    QuotaHome home;
    QuotaStore store = new_quota_store();
    store.items = {stored_item("claude::a", "claude"), stored_item("claude::b", "claude"),
                   stored_item("claude", "claude"), stored_item("codex::c", "codex"),
                   stored_item("custom::d", "custom")};
    put_store(home, store);
    std::vector<ToolTokens> usage = {{"claude", 500}, {"codex", 70}, {"custom::d", 9}};

    auto tokens = [&](const QuotaSnapshot& s, const std::string& id) {
        return item_by_id(s.items, id).used_today_tokens;
    };
    auto none_active = build_quota_overview(home.path(), 0, kOverviewNow, sources({}, usage));
    ASSERT_TRUE(none_active.has_value());
    EXPECT_EQ(tokens(*none_active, "claude::a"), 500u);
    EXPECT_EQ(tokens(*none_active, "claude::b"), 500u);
    EXPECT_EQ(tokens(*none_active, "codex::c"), 70u);
    EXPECT_EQ(tokens(*none_active, "custom::d"), 9u);  // by id
    // Refreshing tokens alone writes nothing.
    EXPECT_EQ(common::read_file(home.store()).value(), write_quota_store_pretty(store));

    store.items[0].is_active = true;
    put_store(home, store);
    auto one_active = build_quota_overview(home.path(), 0, kOverviewNow, sources({}, usage));
    ASSERT_TRUE(one_active.has_value());
    EXPECT_EQ(tokens(*one_active, "claude::a"), 500u);
    EXPECT_EQ(tokens(*one_active, "claude::b"), 0u);
    EXPECT_EQ(tokens(*one_active, "claude"), 500u);  // the provider's own item always counts
}

TEST(QuotaOverview, CyclesRollOverAndCooldownsEnd) {
    QuotaHome home;
    QuotaStore store = new_quota_store();
    QuotaItem cycling = stored_item("a", "", "local-live");
    cycling.auto_reset = true;
    cycling.quota_known = true;
    cycling.cycle = "5h";
    cycling.remaining_pct = 3;
    cycling.reset_at_ms = kOverviewNow - 1;
    QuotaItem cooling = stored_item("b", "codex", "manual");
    cooling.quota_known = true;
    cooling.remaining_pct = 50;
    cooling.reset_card = ResetCardConfig{true, "", 1, {}, kOverviewNow, 0, {}};
    store.items = {cycling, cooling};
    put_store(home, store);

    auto snapshot = build_quota_overview(home.path(), 0, kOverviewNow, sources({}));
    ASSERT_TRUE(snapshot.has_value());
    QuotaStore after = stored(home);
    EXPECT_EQ(after.items[0].reset_at_ms, kOverviewNow - 1 + 18'000'000);
    EXPECT_EQ(after.items[0].remaining_pct, 100);
    EXPECT_EQ(after.items[0].provider, "custom");  // filled while saving for other reasons
    EXPECT_FALSE(after.items[1].reset_card->cooldown_until_ms.has_value());
    // Sorted: the full item resets within a day, the other has no upcoming event.
    EXPECT_EQ(snapshot->items[0].id, "a");
    EXPECT_EQ(snapshot->recommendation.primary_id, "a");
    EXPECT_EQ(snapshot->recommendation.urgency, "urgent");
}

TEST(QuotaOverview, DiscoveryRunsBeforeTheLockIsTaken) {
    QuotaHome home;
    ASSERT_TRUE(lock_quota_store(home.path()).has_value());  // creates the lock file
    bool lock_was_free = false;
    OverviewSources s;
    s.discover = [&](const std::filesystem::path& h, std::uint64_t since, std::uint64_t now) {
        int fd = ::open(home.lock().c_str(), O_RDWR | O_CLOEXEC);
        lock_was_free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        EXPECT_EQ(h, home.path());
        EXPECT_EQ(since, 5u);
        EXPECT_EQ(now, kOverviewNow);
        return DiscoveredAccounts{};
    };
    EXPECT_TRUE(build_quota_overview(home.path(), 5, kOverviewNow, s).has_value());
    EXPECT_TRUE(lock_was_free);
}

TEST(QuotaOverview, DiscoveryStepsBuildTheListsTogether) {
    std::vector<DiscoveryStep> steps = {
        [](const DiscoveryInput& in, DiscoveredAccounts& out) {
            QuotaItem q = stored_item("codex::1", "codex");
            q.last_seen_ms = in.now_ms;
            out.shown.push_back(q);
        },
        [](const DiscoveryInput&, DiscoveredAccounts& out) {
            // A later step sees what earlier ones found.
            if (out.shown.empty()) out.candidates.push_back(stored_item("never"));
            out.candidates.push_back(stored_item("kiro::1", "kiro"));
        },
    };
    auto found = run_discovery(steps, DiscoveryInput{"/nowhere", 1, kOverviewNow});
    ASSERT_EQ(found.shown.size(), 1u);
    EXPECT_EQ(found.shown[0].last_seen_ms, kOverviewNow);
    ASSERT_EQ(found.candidates.size(), 1u);
    EXPECT_EQ(found.candidates[0].id, "kiro::1");
    // A home without any tool's files has no accounts.
    QuotaHome home;
    auto local = discover_local_accounts(home.path(), 0, kOverviewNow);
    EXPECT_TRUE(local.shown.empty());
    EXPECT_TRUE(local.candidates.empty());
}

TEST(QuotaOverview, WithoutAHomeFolderTheSnapshotIsEmpty) {
    test_support::NoHome no_home;
    auto snapshot = get_ai_quotas_job(0, kOverviewNow);
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(
        write_quota_snapshot_json(*snapshot),
        R"({"now_ms":0,"items":[],"discovered_extras":[],)"
        R"("recommendation":{"primary_id":"","primary_name":"","urgency":"","headline":"","reason":"","secondary_tip":""},)"
        R"("widget":{"auto_open":false,"always_on_top":true,"compact":false,"theme":"auto","opacity":92,"x":null,"y":null}})");
}
