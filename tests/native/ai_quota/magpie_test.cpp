// magpie's quota file: its reader, the window operations and the items it gives the board.
#include <gtest/gtest.h>

#include "account_fixture.hpp"
#include "ai_quota/accounts/magpie_accounts.hpp"
#include "temp_home.hpp"

using namespace mizzlet;
using namespace mizzlet::ai_quota;
using namespace mizzlet::quota_test;
using nlohmann::json;
using test_support::QuotaHome;

namespace {

json win(const char* name, double used, std::uint64_t resets_at_ms) {
    return {{"name", name}, {"used", used}, {"resetsAt", iso(resets_at_ms)}};
}

// The items of a file holding these members, read at kNow.
DiscoveredAccounts items_of(const json& file) {
    auto entries = read_magpie_quota_text(file.dump());
    EXPECT_TRUE(entries.has_value()) << file.dump();
    return entries ? magpie_items(*entries, kNow) : DiscoveredAccounts{};
}

const QuotaItem& single(const DiscoveredAccounts& found) {
    EXPECT_EQ(found.shown.size() + found.candidates.size(), 1u);
    return found.shown.empty() ? found.candidates.at(0) : found.shown.at(0);
}

MagpieWindow window(std::string name, double used, std::string resets_at = "", std::uint64_t reset_secs = 0) {
    MagpieWindow w;
    w.name = std::move(name);
    w.used = used;
    w.resets_at = std::move(resets_at);
    w.reset_secs = reset_secs;
    return w;
}

}  // namespace

TEST(QuotaMagpieFile, ReadingTheFile) {
    auto empty = read_magpie_quota_text("{}");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());

    auto ordered = read_magpie_quota_text(R"({"b":{"at":"1"},"a":{},"b":{"at":"2"}})");
    ASSERT_TRUE(ordered.has_value());
    ASSERT_EQ(ordered->size(), 2u);
    EXPECT_EQ((*ordered)[0].first, "a");
    EXPECT_EQ((*ordered)[1].first, "b");
    EXPECT_EQ((*ordered)[1].second.at, "2");  // the later member of a repeated key
    EXPECT_TRUE((*ordered)[0].second.quota.windows.empty());
    EXPECT_FALSE((*ordered)[0].second.quota.resets.has_value());

    auto full = read_magpie_quota_text(R"({"codex/me":{"quota":{"windows":[{"resetSecs":18000,"text":false}],
        "resets":{},"balance":"3"}},"x":{"quota":{"resets":null}}})");
    ASSERT_TRUE(full.has_value());
    const MagpieQuota& quota = (*full)[0].second.quota;
    EXPECT_EQ(quota.windows[0].reset_secs, 18000u);
    EXPECT_EQ(quota.windows[0].name, "");
    ASSERT_TRUE(quota.resets.has_value());
    EXPECT_EQ(quota.resets->count, 0u);
    EXPECT_TRUE(quota.resets->each.empty());
    EXPECT_FALSE((*full)[1].second.quota.resets.has_value());

    for (const char* bad :
         {"[]", R"({"a":{"quota":null}})", R"({"a":{"quota":{"windows":[{"name":null}]}}})",
          R"({"a":{"quota":{"windows":null}}})", R"({"a":{"quota":{"windows":[{"used":"5"}]}}})",
          R"({"a":{"quota":{"windows":[{"resetSecs":-1}]}}})", R"({"a":{"quota":{"windows":[{"resetSecs":1.5}]}}})",
          R"({"a":{"quota":{"resets":{"count":4294967296}}}})", R"({"a":{"quota":{"provider":"x","provider":"y"}}})",
          R"({"a":{"at":"1","at":"2"}})", R"({"a":{}} x)", R"({"a":{"quota":{"windows":[{"text":null}]}}})"})
        EXPECT_FALSE(read_magpie_quota_text(bad).has_value()) << bad;
}

TEST(QuotaMagpieFile, WindowOperations) {
    EXPECT_EQ(magpie_window_reset_ms(window("5h", 0, "   ", 18000), 1'000'000), 19'000'000u);
    EXPECT_EQ(magpie_window_reset_ms(window("5h", 0, "", 0), 1'000'000), 0u);
    EXPECT_EQ(magpie_window_reset_ms(window("5h", 0, "", 18000), 0), 0u);
    EXPECT_EQ(magpie_window_reset_ms(window("5h", 0, iso(kNow), 18000), 1'000'000), kNow);
    EXPECT_EQ(magpie_window_reset_ms(window("5h", 0, "soon", 10), 1'000), 11'000u);
    EXPECT_EQ(magpie_window_reset_ms(window("5h", 0, "", UINT64_MAX / 10), 5), UINT64_MAX);
    EXPECT_EQ(magpie_window_reset_ms(window("5h", 0, "", 1000), UINT64_MAX - 10), UINT64_MAX);

    MagpieWindow shown = window("5h", 1);
    EXPECT_TRUE(magpie_window_usable(shown));
    shown.display = "Unknown: not signed in";
    EXPECT_FALSE(magpie_window_usable(shown));
    shown.display = "Couldn't be read";
    EXPECT_FALSE(magpie_window_usable(shown));
    shown.display = "42%";
    shown.text = true;
    EXPECT_FALSE(magpie_window_usable(shown));

    struct Label {
        const char* name;
        const char* label;
    } labels[] = {{" Weekly ", "7天窗"},
                  {"5 Hours", "5h 窗"},
                  {"5H", "5h 窗"},
                  {"daily", "24h 窗"},
                  {"1 Day", "24h 窗"},
                  {"7 days", "7天窗"},
                  {"Credits", "月度积分"},
                  {"Total credits", "总积分"},
                  {"extra credits", "加餐积分"},
                  {"Dollar usage", "美元额度"},
                  {"Monthly", "Monthly"},
                  {"", ""},
                  {"  Spaced Out ", "Spaced Out"}};
    for (const auto& l : labels) EXPECT_EQ(magpie_window_label(l.name), l.label) << l.name;

    std::vector<MagpieWindow> pools = {window("Gemini Pro", 10, iso(kNow + kHour)),
                                       window("weekly", 90, iso(kNow + kHour)), window("Opus", 60, iso(kNow + kHour)),
                                       window("claude sonnet", 60, iso(kNow + 2 * kHour)),
                                       window("Claude old", 99, iso(kNow - kHour))};
    pools[2].family = "CLAUDE";
    auto claude = magpie_pool_window(pools, kNow - kHour, kNow, "Claude");
    ASSERT_TRUE(claude.has_value());
    EXPECT_EQ(claude->label, "Claude 池");
    EXPECT_DOUBLE_EQ(claude->remaining_pct, 40);
    EXPECT_EQ(claude->reset_at_ms, kNow + kHour);  // the first of the two at 40
    EXPECT_EQ(claude->window_minutes, 300u);
    EXPECT_EQ(magpie_pool_window(pools, kNow - kHour, kNow, "Gemini")->remaining_pct, 90);
    pools.erase(pools.begin(), pools.begin() + 4);
    EXPECT_FALSE(magpie_pool_window(pools, kNow - kHour, kNow, "Claude").has_value());
}

TEST(QuotaMagpieAccounts, CatalogueAndAccounts) {
    auto found =
        items_of({{"claude-code/Dev@Example.com", {{"quota", {{"windows", {win("5h", 20, kNow + 2 * kHour)}}}}}}});
    const QuotaItem& item = single(found);
    ASSERT_EQ(found.shown.size(), 1u);
    EXPECT_EQ(item.provider, "claude");
    EXPECT_EQ(item.name, "Claude Code");
    EXPECT_EQ(item.color, "#fb923c");
    EXPECT_EQ(item.account_label, "Dev@Example.com");
    EXPECT_EQ(item.id, "claude-code::dev@example.com");
    EXPECT_EQ(item.strengths, "复杂重构 / 架构决策");
    EXPECT_EQ(item.data_origin, "magpie");
    EXPECT_EQ(item.source, "local-live");
    EXPECT_EQ(item.last_seen_ms, kNow);  // no snapshot time: now
    EXPECT_FALSE(item.is_active);

    struct Case {
        const char* key;
        json quota;
        const char* id;
        const char* provider;
        const char* name;
        const char* color;
        bool candidate;
    } cases[] = {
        {"solo", {{"user", "  "}}, "solo::solo", "solo", "solo", "#94a3b8", true},
        {"x/y",
         {{"provider", " Trae-CN "}, {"user", " Me "}, {"name", " Work "}},
         "trae-cn::me",
         "trae",
         "Work",
         "#f472b6",
         false},
        {"a/b", {{"provider", " Odd "}}, "odd::b", " odd ", " Odd ", "#94a3b8", true},
        {"copilot/me", {}, "copilot::me", "copilot", "copilot", "#94a3b8", true},
        {"github-copilot/me", {}, "github-copilot::me", "copilot", "GitHub Copilot", "#60a5fa", true},
        {"kiro/me", {}, "kiro::me", "kiro", "Kiro", "#8b5cf6", true},
        {"workbuddy-ai/me", {}, "workbuddy-ai::me", "workbuddy", "WorkBuddy AI", "#38bdf8", false},
        {"doubao_work/me", {}, "doubao_work::me", "doubao", "豆包", "#60a5fa", false},
    };
    for (const auto& c : cases) {
        json quota = c.quota;
        quota["windows"] = {win("weekly", 50, kNow + kDay)};
        auto one = items_of({{c.key, {{"quota", quota}}}});
        const QuotaItem& got = single(one);
        EXPECT_EQ(got.id, c.id) << c.key;
        EXPECT_EQ(got.provider, c.provider) << c.key;
        EXPECT_EQ(got.name, c.name) << c.key;
        EXPECT_EQ(got.color, c.color) << c.key;
        EXPECT_EQ(one.candidates.size(), c.candidate ? 1u : 0u) << c.key;
    }
    // Only text windows: nothing.
    json text_only = {{"name", "5h"}, {"used", 1}, {"text", true}};
    EXPECT_TRUE(single(items_of({{"codex/a", {{"quota", {{"windows", {text_only}}}}}},
                                 {"cursor/b", {{"quota", {{"windows", {win("5h", 1, kNow + kHour)}}}}}}}))
                    .provider == "cursor");
}

TEST(QuotaMagpieAccounts, WindowsCyclesAndStaleness) {
    auto two = single(
        items_of({{"codex/me",
                   {{"quota",
                     {{"plan", "plus"},
                      {"windows", {win("weekly", 30, kNow + 3 * kDay), win("5h", 75.5, kNow + 2 * kHour)}}}}}}}));
    EXPECT_EQ(two.cycle, "5h");
    EXPECT_EQ(two.window_label, "5h 窗");
    EXPECT_DOUBLE_EQ(two.remaining_pct, 24.5);
    EXPECT_EQ(two.reset_at_ms, kNow + 2 * kHour);
    EXPECT_EQ(two.plan, "Plus · 5h 窗");
    ASSERT_TRUE(two.secondary_window.has_value());
    EXPECT_EQ(two.secondary_window->label, "7天窗");
    EXPECT_EQ(two.secondary_window->window_minutes, 0u);
    EXPECT_EQ(two.secondary_window->reset_at_ms, kNow + 3 * kDay);
    EXPECT_FALSE(two.stale);

    struct Case {
        const char* name;
        json quota;
        bool candidate;
        bool stale;
        const char* window_label;
        const char* cycle;
    } cases[] = {
        {"all windows ended over two days ago",
         {{"windows", {win("5h", 10, kNow - 3 * kDay)}}},
         true,
         true,
         "旧快照 · 切号刷新",
         "5h"},
        {"ended, with a balance",
         {{"balance", " $5 "}, {"windows", {win("Daily", 10, kNow - 3 * kDay)}}},
         false,
         true,
         "旧快照 · 切号刷新",
         "daily"},
        {"ended one day ago", {{"windows", {win("Hourly", 10, kNow - kDay)}}}, false, true, "旧快照 · 切号刷新", "5h"},
        {"no reset time at all",
         {{"windows", {{{"name", "Credits"}, {"used", 5}}}}},
         false,
         false,
         "月度积分",
         "monthly"},
        {"an unnamed window", {{"windows", {{{"used", 5}}}}}, false, false, "实测窗口", "monthly"},
        {"24h", {{"windows", {win("24h", 5, kNow + kHour)}}}, false, false, "24h", "daily"},
        {"7 days", {{"windows", {win("7 Days", 5, kNow + kHour)}}}, false, false, "7天窗", "weekly"},
    };
    for (const auto& c : cases) {
        auto found = items_of({{"codex/me", {{"quota", c.quota}}}});
        const QuotaItem& item = single(found);
        EXPECT_EQ(found.candidates.size(), c.candidate ? 1u : 0u) << c.name;
        EXPECT_EQ(item.stale, c.stale) << c.name;
        EXPECT_EQ(item.window_label, c.window_label) << c.name;
        EXPECT_EQ(item.cycle, c.cycle) << c.name;
    }
}

TEST(QuotaMagpieAccounts, ResetCardsCreditsAndUsage) {
    auto cards = single(items_of({{"codex/me",
                                   {{"quota",
                                     {{"windows", {win("5h", 10, kNow + kHour)}},
                                      {"resets",
                                       {{"each",
                                         {{{"until", iso(kNow + 3 * kDay)}},
                                          {{"until", iso(kNow - kDay)}},
                                          {{"until", iso(kNow + kDay)}},
                                          {{"until", iso(kNow + 2 * kDay)}}}}}}}}}}}));
    ASSERT_TRUE(cards.reset_card.has_value());
    EXPECT_TRUE(cards.reset_card->enabled);
    EXPECT_EQ(cards.reset_card->label, "官方重置卡");
    EXPECT_EQ(cards.reset_card->count, 3u);
    EXPECT_EQ(cards.reset_card->expires_at_ms, kNow + kDay);
    EXPECT_EQ(cards.expiring_hint, "共 3 张 · 第 2 张 2天0小时 过期");
    EXPECT_EQ(cards.expiring_at_ms, 0u);

    // Credits running out replace the card's hint.
    json runs_out = win("Credits", 10, kNow + kHour);
    runs_out["runsOut"] = 120.4;
    runs_out["runsOutAt"] = iso(kNow + 5 * kHour);
    auto credits = single(
        items_of({{"codex/me",
                   {{"quota",
                     {{"windows", {runs_out}},
                      {"resets", {{"each", {{{"until", iso(kNow + kDay)}}, {{"until", iso(kNow + 2 * kDay)}}}}}}}}}}}));
    EXPECT_EQ(credits.expiring_at_ms, kNow + 5 * kHour);
    EXPECT_EQ(credits.expiring_hint, "120 积分 · 5小时0分后过期");
    EXPECT_EQ(credits.reset_card->count, 2u);

    auto summary = single(items_of(
        {{"codex/me",
          {{"quota",
            {{"windows", {win("5h", 10, kNow + kHour)}}, {"resets", {{"count", 2}, {"until", iso(kNow + kDay)}}}}}}}}));
    ASSERT_TRUE(summary.reset_card.has_value());
    EXPECT_EQ(summary.reset_card->count, 2u);
    EXPECT_EQ(summary.expiring_hint, "");
    EXPECT_FALSE(single(items_of({{"codex/me",
                                   {{"quota",
                                     {{"windows", {win("5h", 10, kNow + kHour)}},
                                      {"resets", {{"count", 0}, {"until", iso(kNow + kDay)}}}}}}}}))
                     .reset_card.has_value());

    json dollars = win("Dollar usage", 10, kNow + kHour);
    dollars["amount"] = 1.5;
    dollars["limit"] = 20;
    dollars["unit"] = "USD";
    EXPECT_EQ(single(items_of({{"cursor/me", {{"quota", {{"windows", {dollars}}}}}}})).usage_detail,
              "已用 $1.50 / $20.00");
    dollars["unit"] = "credits";
    EXPECT_EQ(single(items_of({{"cursor/me", {{"quota", {{"windows", {dollars}}}}}}})).usage_detail,
              "已用 2 / 20 积分");
    EXPECT_EQ(single(items_of({{"cursor/me", {{"quota", {{"windows", {dollars}}, {"balance", " 12.5 USD "}}}}}}))
                  .usage_detail,
              "12.5 USD 余额");
}

TEST(QuotaMagpieAccounts, WorkBuddyUsesItsMonthlyCredits) {
    auto item = single(items_of(
        {{"workbuddy/me",
          {{"quota", {{"windows", {win("Total credits", 50, kNow + kHour), win("credits", 20, kNow + 2 * kDay)}}}}}}}));
    EXPECT_EQ(item.window_label, "月度积分");
    EXPECT_DOUBLE_EQ(item.remaining_pct, 80);
    EXPECT_FALSE(item.secondary_window.has_value());
    EXPECT_EQ(item.strengths, "多端协同 / 积分池");
}

TEST(QuotaMagpieAccounts, AntigravityPools) {
    json claude = win("Claude Opus", 70, kNow + 2 * kHour);
    json gemini = win("Gemini 2.5 Pro", 40, kNow + 3 * kHour);
    auto fresh = single(items_of(
        {{"antigravity/me@gmail.com",
          {{"at", iso(kNow - kDay)},
           {"quota", {{"windows", {gemini, claude}}, {"resets", {{"count", 3}, {"until", iso(kNow + kDay)}}}}}}}}));
    EXPECT_EQ(fresh.window_label, "Claude 池");
    EXPECT_DOUBLE_EQ(fresh.remaining_pct, 30);
    EXPECT_EQ(fresh.reset_at_ms, kNow + 2 * kHour);
    ASSERT_TRUE(fresh.secondary_window.has_value());
    EXPECT_EQ(fresh.secondary_window->label, "Gemini 池");
    EXPECT_TRUE(fresh.quota_known);
    EXPECT_EQ(fresh.plan, "Google AI Pro");
    EXPECT_EQ(fresh.cycle, "5h");
    EXPECT_EQ(fresh.last_seen_ms, kNow - kDay);
    EXPECT_FALSE(fresh.reset_card.has_value());

    auto gemini_only =
        single(items_of({{"antigravity/me", {{"quota", {{"plan", " Ultra "}, {"windows", {gemini}}}}}}}));
    EXPECT_EQ(gemini_only.window_label, "Gemini 池");
    EXPECT_FALSE(gemini_only.secondary_window.has_value());
    EXPECT_EQ(gemini_only.plan, "Ultra");

    // Read four days ago: guarded, even without a usable window.
    auto old = items_of({{"antigravity/me", {{"quota", {{"readAt", iso(kNow - 4 * kDay)}, {"windows", {claude}}}}}}});
    ASSERT_EQ(old.shown.size(), 1u);
    EXPECT_EQ(old.shown[0].window_label, "防封保护");
    EXPECT_FALSE(old.shown[0].quota_known);
    EXPECT_EQ(old.shown[0].source, "local-obs");
    EXPECT_EQ(single(items_of({{"antigravity/me", {{"quota", json::object()}}}})).window_label, "防封保护");
    // Fresh, but no window of either family: nothing.
    EXPECT_TRUE(
        items_of({{"antigravity/me", {{"quota", {{"windows", {win("weekly", 1, kNow + kHour)}}}}}}}).shown.empty());
}

TEST(QuotaMagpieAccounts, TheFileInTheHome) {
    QuotaHome home;
    EXPECT_TRUE(provider_catalogue(input_for(home.path())).shown.empty());
    write_file(magpie_quota_file(home.path()),
               json{{"codex/me", {{"quota", {{"windows", {win("5h", 10, kNow + kHour)}}}}}}}.dump());
    EXPECT_EQ(provider_catalogue(input_for(home.path())).shown.size(), 1u);
    // One bad member anywhere: nothing at all is imported.
    write_file(magpie_quota_file(home.path()),
               R"({"codex/me":{"quota":{"windows":[{"name":"5h","used":10}]}},"cursor/me":{"quota":{"name":7}}})");
    auto found = provider_catalogue(input_for(home.path()));
    EXPECT_TRUE(found.shown.empty() && found.candidates.empty());
}
