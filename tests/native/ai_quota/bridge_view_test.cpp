// The bridge's reduced, masked view of the board.
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "ai_quota/bridge_view.hpp"
#include "ai_quota/store.hpp"
#include "common/files.hpp"
#include "common/json.hpp"
#include "held_discovery.hpp"
#include "support/process.hpp"
#include "support/wait.hpp"
#include "temp_home.hpp"

using namespace mizzlet;
using namespace mizzlet::ai_quota;
using nlohmann::json;
using test_support::QuotaHome;

namespace {

constexpr std::uint64_t kBridgeViewNow = 1'700'000'000'000;

}  // namespace

TEST(QuotaBridgeView, MasksAccountLabels) {
    struct Case {
        const char* label;
        const char* masked;
    } cases[] = {
        {"", ""},
        {"   ", ""},
        {"@", "@***"},
        {"@a", "@a***"},
        {"@abcdef", "@ab***"},
        {"ab", "***"},
        {"abcdef", "ab***"},
        {"abcdefg", "ab***fg"},
        {"  alice@example.com  ", "al***@example.com"},
        {"alice@example.com (work)", "al***@example.com"},
        {"a@x.io", "a***@x.io"},
        {"bob@", "bo***"},
        {"@@x", "@@x***"},
        {"Work alice@example.com", "Wo***om"},
        {"张三丰的账号", "张三***"},
        {"张三丰的工作账号", "张三***账号"},
        {"王@公司.cn", "王***@公司.cn"},
    };
    for (const auto& c : cases) EXPECT_EQ(mask_account_label(c.label), c.masked) << c.label;
}

TEST(QuotaBridgeView, OpaqueIdsAreStableWithinTheProcessOnly) {
    const std::regex form("quota-[0-9a-f]{16}");
    std::string id = opaque_quota_id("codex::me@x.io");
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    EXPECT_EQ(opaque_quota_id("codex::me@x.io"), id);
    EXPECT_NE(opaque_quota_id("codex::me@x.io "), id);
    EXPECT_EQ(opaque_quota_id_with_key(1, 2, "a"), opaque_quota_id_with_key(1, 2, "a"));
    EXPECT_NE(opaque_quota_id_with_key(1, 2, "a"), opaque_quota_id_with_key(1, 3, "a"));
    EXPECT_EQ(opaque_quota_id_with_key(0, 0, "").size(), 22u);
    // Another process draws another key.
    auto other = test_support::run_process({QUOTA_HELPER, "opaque-id", "codex::me@x.io"}, "");
    ASSERT_EQ(other.exit_code, 0) << other.err;
    EXPECT_TRUE(std::regex_match(other.out, form)) << other.out;
    EXPECT_NE(other.out, id);
}

TEST(QuotaBridgeView, KeepsAFixedSubsetAndAdvisesOverIt) {
    QuotaHome home;
    QuotaStore store = new_quota_store();
    QuotaItem main;
    main.id = "codex::secret";
    main.provider = "codex";
    main.name = "Codex";
    main.plan = "Plus";
    main.account_label = "alice@example.com";
    main.account_id = "acct-secret";
    main.note = "private";
    main.quota_known = true;
    main.remaining_pct = 80;
    main.reset_at_ms = kBridgeViewNow + 3'600'000;
    main.source = "manual";
    main.reset_card = ResetCardConfig{true, "卡", 2, std::nullopt, kBridgeViewNow + 1, 3, {}};
    QuotaItem other;
    other.id = "claude::x";
    other.provider = "claude";
    other.name = "Claude";
    other.is_active = true;
    store.items = {other, main};
    {
        auto lock = lock_quota_store(home.path());
        ASSERT_TRUE(save_quota_store(home.path(), store).has_value());
    }
    OverviewSources sources;
    std::uint64_t seen_since = 1;
    sources.tokens = [&](const std::filesystem::path&, std::uint64_t since, std::uint64_t) {
        seen_since = since;
        return std::vector<ToolTokens>{{"codex", 42}, {"claude", 7, true}};
    };
    BoardReading board(sources, std::chrono::seconds(30));
    auto view = bridge_quota_view(home.path(), kBridgeViewNow, board);
    ASSERT_TRUE(view.has_value()) << view.error();
    EXPECT_EQ(seen_since, kBridgeViewNow - 86'400'000);  // the last 24 hours

    const std::string main_id = opaque_quota_id("codex::secret");
    json expected_main = {{"account_label", "al***@example.com"},
                          {"id", main_id},
                          {"is_active", false},
                          {"name", "Codex"},
                          {"plan", "Plus"},
                          {"provider", "codex"},
                          {"quota_known", true},
                          {"remaining_pct", 80.0},
                          {"reset_at_ms", kBridgeViewNow + 3'600'000},
                          {"reset_card", {{"count", 2}, {"expires_at_ms", nullptr}, {"label", "卡"}}},
                          {"source", "manual"},
                          {"stale", false},
                          {"used_today_tokens", 42}};
    ASSERT_EQ((*view)["items"].size(), 2u);
    EXPECT_EQ((*view)["items"][0], expected_main);
    EXPECT_EQ((*view)["items"][1]["reset_card"], nullptr);
    EXPECT_EQ((*view)["items"][1]["id"], opaque_quota_id("claude::x"));
    // Claude Code's logs are still being read: its figure is what was read so far, and says so.
    EXPECT_EQ((*view)["items"][1]["used_today_tokens"], 7);
    EXPECT_EQ((*view)["items"][1]["used_today_reading"], true);
    EXPECT_EQ((*view)["now_ms"], kBridgeViewNow);
    EXPECT_EQ((*view)["ok"], true);
    EXPECT_EQ((*view)["pure_local"], true);
    EXPECT_EQ((*view)["recommendation"]["primary_id"], main_id);
    EXPECT_EQ((*view)["recommendation"]["headline"], "优先消耗：Codex (al***@example.com)（防过期浪费）");
    std::string text = common::dump_compact(*view);
    for (const char* withheld : {"secret", "private", "cooldown", "enabled", "alice@", "color", "cycle"})
        EXPECT_EQ(text.find(withheld), std::string::npos) << withheld;
    EXPECT_TRUE(text.starts_with(R"({"items":[{"account_label":)")) << text;
    EXPECT_TRUE(text.find(R"("pure_local":true,"reading":true,"recommendation")") != std::string::npos) << text;
}

TEST(QuotaBridgeView, PastItsLimitTheStoredItemsAnswerMarkedReading) {
    QuotaHome home;
    QuotaItem stored;
    stored.id = "claude::me";
    stored.provider = "claude";
    stored.account_label = "alice@example.com";
    stored.used_today_tokens = 9;
    QuotaStore store = new_quota_store();
    store.items = {stored};
    {
        auto lock = lock_quota_store(home.path());
        ASSERT_TRUE(save_quota_store(home.path(), store).has_value());
    }
    test_support::HeldDiscovery held;
    BoardReading board(held.sources(), std::chrono::milliseconds(0));
    auto view = bridge_quota_view(home.path(), kBridgeViewNow, board);
    ASSERT_TRUE(view.has_value()) << view.error();
    EXPECT_EQ((*view)["reading"], true);
    ASSERT_EQ((*view)["items"].size(), 1u);
    const json& item = (*view)["items"][0];
    EXPECT_EQ(item["id"], opaque_quota_id("claude::me"));
    EXPECT_EQ(item["account_label"], "al***@example.com");
    EXPECT_EQ(item["used_today_tokens"], 9);
    EXPECT_EQ(item["used_today_reading"], true);
    EXPECT_EQ((*view)["recommendation"]["primary_id"], opaque_quota_id("claude::me"));

    // The reading goes on and lands in the store.
    held.release();
    ASSERT_TRUE(test_support::wait_for([&] {
        auto text = common::read_file(home.store());
        return text && text->find("codex::acct") != std::string::npos;
    }));
}

TEST(QuotaBridgeView, FallbackWithoutAHomeFolderAndErrorsPassedOn) {
    BoardReading board;
    auto view = bridge_quota_view(std::nullopt, kBridgeViewNow, board);
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(
        common::dump_compact(*view),
        R"({"items":[],"now_ms":1700000000000,"ok":true,"pure_local":true,"recommendation":{"headline":"未检测到本机登录记录 · 点左下角手动添加",)"
        R"("primary_id":"","primary_name":"未发现本地 AI 订阅","reason":"仅读取本机已落盘的缓存/日志，绝不走反代或远程探测以防封号。",)"
        R"("secondary_tip":"","urgency":"low"}})");
    {
        test_support::NoHome no_home;
        auto live = quota_snapshot_json();
        ASSERT_TRUE(live.has_value());
        EXPECT_TRUE((*live)["items"].empty());
    }
    QuotaHome home;
    std::filesystem::create_directories(home.store().parent_path());
    std::ofstream(home.store()) << "{";
    // Whether the overview ends in time or not, a store that cannot be read is a failure.
    auto broken = bridge_quota_view(home.path(), kBridgeViewNow, board);
    ASSERT_FALSE(broken.has_value());
    EXPECT_TRUE(broken.error().starts_with("额度设置格式错误: ")) << broken.error();
}
