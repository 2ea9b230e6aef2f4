// Cycles, the urgency order, remaining time as text and the recommendation.
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "ai_quota/rules.hpp"

using namespace mizzlet::ai_quota;

namespace {

constexpr std::uint64_t kRulesNow = 1'700'000'000'000;
constexpr std::uint64_t kHourMs = 3'600'000;

QuotaItem measured(std::string id, double pct, std::uint64_t reset_at = 0) {
    QuotaItem q;
    q.id = std::move(id);
    q.name = q.id;
    q.quota_known = true;
    q.remaining_pct = pct;
    q.reset_at_ms = reset_at;
    return q;
}

QuotaItem unmeasured(std::string id, bool active) {
    QuotaItem q;
    q.id = std::move(id);
    q.name = q.id;
    q.is_active = active;
    return q;
}

std::vector<std::string> sorted_ids(std::vector<QuotaItem> items) {
    std::stable_sort(items.begin(), items.end(),
                     [](const QuotaItem& a, const QuotaItem& b) { return compare_quota_urgency(a, b, kRulesNow); });
    std::vector<std::string> ids;
    for (const auto& q : items) ids.push_back(q.id);
    return ids;
}

}  // namespace

TEST(QuotaRules, CycleLengthsMatchExactly) {
    struct Case {
        const char* cycle;
        std::uint64_t ms;
    } cases[] = {{"5h", 18'000'000}, {"daily", 86'400'000},  {"weekly", 604'800'000}, {"monthly", 2'592'000'000},
                 {"", 86'400'000},   {"Weekly", 86'400'000}, {"5H", 86'400'000}};
    for (const auto& c : cases) EXPECT_EQ(cycle_length_ms(c.cycle), c.ms) << c.cycle;
}

TEST(QuotaRules, AutoResetRollsOverByWholeCycles) {
    struct Case {
        std::uint64_t reset_at;
        bool auto_reset, known;
        bool changes;
        std::uint64_t after;
    } cases[] = {
        {kRulesNow - 1, true, true, true, kRulesNow - 1 + 18'000'000},
        {kRulesNow - 36'000'001, true, true, true, kRulesNow + 17'999'999},  // three cycles
        {kRulesNow, true, true, true, kRulesNow + 18'000'000},
        {0, true, true, false, 0},
        {kRulesNow + 1, true, true, false, kRulesNow + 1},
        {kRulesNow - 1, false, true, false, kRulesNow - 1},
        {kRulesNow - 1, true, false, false, kRulesNow - 1},
    };
    for (const auto& c : cases) {
        QuotaItem q = measured("a", 3, c.reset_at);
        q.cycle = "5h";
        q.auto_reset = c.auto_reset;
        q.quota_known = c.known;
        q.secondary_window = QuotaWindow{"w", 7, 1, 2, {}};
        EXPECT_EQ(apply_auto_reset(q, kRulesNow), c.changes) << c.reset_at;
        EXPECT_EQ(q.reset_at_ms, c.after);
        EXPECT_EQ(q.remaining_pct, c.changes ? 100 : 3);
        EXPECT_EQ(q.secondary_window->remaining_pct, 7);
    }
    QuotaItem far = measured("a", 3, 1);
    far.auto_reset = true;
    far.cycle = "monthly";
    EXPECT_TRUE(apply_auto_reset(far, UINT64_MAX));  // no wrap-around past the largest time
    EXPECT_EQ(far.reset_at_ms, UINT64_MAX);
}

TEST(QuotaRules, NextEventIsTheEarliestUpcomingTime) {
    QuotaItem q = measured("a", 50, kRulesNow + 5 * kHourMs);
    q.expiring_at_ms = kRulesNow + 3 * kHourMs;
    EXPECT_EQ(next_quota_event(q, kRulesNow), kRulesNow + 3 * kHourMs);
    q.reset_card = ResetCardConfig{true, "", 1, kRulesNow + kHourMs, std::nullopt, 0, {}};
    EXPECT_EQ(next_quota_event(q, kRulesNow), kRulesNow + kHourMs);
    q.reset_card->count = 0;
    EXPECT_EQ(next_quota_event(q, kRulesNow), kRulesNow + 3 * kHourMs);
    q.reset_card->count = 1;
    q.reset_card->enabled = false;
    EXPECT_EQ(next_quota_event(q, kRulesNow), kRulesNow + 3 * kHourMs);
    QuotaItem past = measured("b", 50, kRulesNow);
    past.expiring_at_ms = kRulesNow - 1;
    EXPECT_EQ(next_quota_event(past, kRulesNow), 0u);
}

TEST(QuotaRules, UrgencyOrder) {
    QuotaItem low = measured("low", 4);
    QuotaItem stale = measured("stale", 90);
    stale.stale = true;
    QuotaItem soon = measured("soon", 50, kRulesNow + 2 * kHourMs);
    QuotaItem later = measured("later", 90, kRulesNow + 3 * kDayMs);
    QuotaItem none = measured("none", 99);
    QuotaItem active = unmeasured("active", true);
    QuotaItem idle = unmeasured("idle", false);
    QuotaItem nan = measured("nan", std::nan(""));
    EXPECT_EQ(sorted_ids({low, idle, stale, none, active, later, soon, nan}),
              (std::vector<std::string>{"soon", "later", "nan", "none", "active", "idle", "stale", "low"}));

    // Class 2: more of today's tokens first, then the larger percentage, then the smaller id.
    QuotaItem a = unmeasured("a", true), b = unmeasured("b", true), c = unmeasured("c", true);
    a.used_today_tokens = 10;
    b.used_today_tokens = 20;
    c.used_today_tokens = 10;
    c.remaining_pct = 5;
    EXPECT_EQ(sorted_ids({a, b, c}), (std::vector<std::string>{"b", "c", "a"}));
    // Classes 3 to 5: the most recently seen first; then active first; ids byte-wise.
    QuotaItem x = unmeasured("x", false), y = unmeasured("y", false), z = unmeasured("ab", false);
    x.last_seen_ms = 1;
    y.last_seen_ms = 2;
    EXPECT_EQ(sorted_ids({x, y, z}), (std::vector<std::string>{"y", "x", "ab"}));
    QuotaItem p = measured("b", 50), q = measured("a", 50), r = measured("ba", 50);
    p.is_active = true;
    EXPECT_EQ(sorted_ids({r, q, p}), (std::vector<std::string>{"b", "a", "ba"}));
}

TEST(QuotaRules, TimeLeftTexts) {
    struct Case {
        std::uint64_t ms;
        const char* text;
    } cases[] = {{0, "1分"},
                 {59'999, "1分"},
                 {120'000, "2分"},
                 {3'600'000, "1小时0分"},
                 {5'400'000, "1小时30分"},
                 {86'399'999, "23小时59分"},
                 {86'400'000, "1天0小时"},
                 {90'000'000, "1天1小时"},
                 {93'600'000, "1天2小时"}};
    for (const auto& c : cases) EXPECT_EQ(format_time_left(c.ms), c.text) << c.ms;
}

TEST(QuotaRules, RecommendationPrimaryCases) {
    struct Case {
        const char* name;
        std::vector<QuotaItem> items;
        QuotaRecommendation expected;
    };
    QuotaItem soon = measured("soon", 80, kRulesNow + 10 * kHourMs);
    soon.account_label = "me@x.io";
    QuotaItem full = measured("full", 95);
    QuotaItem weak = measured("weak", 14, kRulesNow + kHourMs);
    QuotaItem best1 = measured("b1", 60), best2 = measured("b2", 60, kRulesNow + 2 * kDayMs);
    best2.account_label = "w";
    best2.strengths = "长文";
    QuotaItem low1 = measured("low1", 3, kRulesNow + 2 * kHourMs), low2 = measured("low2", 5);
    QuotaItem on1 = unmeasured("on1", true), on2 = unmeasured("on2", false), on3 = unmeasured("on3", true);
    QuotaItem off = unmeasured("off", false);
    Case cases[] = {
        {"empty",
         {},
         {"", "未发现本地 AI 订阅", "low", "未检测到本机登录记录 · 点左下角手动添加",
          "仅读取本机已落盘的缓存/日志，绝不走反代或远程探测以防封号。", ""}},
        {"urgent beats a fuller item without a reset",
         {soon, full},
         {"soon", "soon", "urgent", "优先消耗：soon (me@x.io)（防过期浪费）",
          "剩余 80% 且将在 10小时0分 后重置/过期，推荐优先承接「主力编码」。",
          "备选可用：full（余 95%）可弹性分担日常编码任务。"}},
        {"under 15 % is not urgent",
         {weak},
         {"weak", "weak", "good", "当前实测主力：weak", "余量充足（14% · 距重置 1小时0分），适合处理「高强度编码」。",
          ""}},
        {"the later of equal best picks",
         {best1, best2},
         {"b2", "b2", "good", "当前实测主力：b2 · w", "余量充足（60% · 距重置 2天0小时），适合处理「长文」。",
          "备选可用：b1（余 60%）可弹性分担日常编码任务。"}},
        {"every measured item low",
         {low1, low2},
         {"low1", "low1", "low", "已计量账号额度较低 · 关注 low1",
          "最快 2小时0分 后刷新，可切换下方其他本地账号或校准手动余量。", ""}},
        {"low without a refresh time",
         {low2},
         {"low2", "low2", "low", "已计量账号额度较低 · 关注 low2",
          "等待下轮窗口刷新，可切换下方其他本地账号或校准手动余量。", ""}},
        {"nothing measured",
         {on2, on1, on3},
         {"on1", "on1", "good", "已纯本地发现 3 个本机账号",
          "当前在线：on1 · on3。点「设额度」或「+ 重置卡」可手动同步余量。",
          "同机备用：on3（本地在线）已在本地登录，随时可切换承接任务。"}},
        {"nothing measured, nothing active",
         {off},
         {"off", "off", "good", "已纯本地发现 1 个本机账号", "当前在线：。点「设额度」或「+ 重置卡」可手动同步余量。",
          ""}},
    };
    for (const auto& c : cases) EXPECT_EQ(quota_recommendation(c.items, kRulesNow), c.expected) << c.name;
}

TEST(QuotaRules, RecommendationSecondTip) {
    QuotaItem main = measured("main", 90);
    QuotaItem carded = unmeasured("carded", false);
    carded.account_label = "a@b";
    carded.reset_card = ResetCardConfig{true, "", 1, kRulesNow + 6 * kDayMs, std::nullopt, 0, {}};
    QuotaItem credits = unmeasured("credits", false);
    credits.expiring_at_ms = kRulesNow + kHourMs;
    credits.expiring_hint = "积分月底清零";
    QuotaItem alt = measured("alt", 30.5);

    auto tip = [](std::vector<QuotaItem> items) { return quota_recommendation(items, kRulesNow).secondary_tip; };
    EXPECT_EQ(tip({main, credits, carded, alt}),
              "carded (a@b) 的「重置卡」将于 6天0小时 后过期：建议先消耗余量再用卡！");
    carded.reset_card->expires_at_ms = kRulesNow + 8 * kDayMs;  // beyond a week
    EXPECT_EQ(tip({main, credits, carded, alt}), "临期积分提醒：credits（当前账号）— 积分月底清零，建议优先用完。");
    EXPECT_EQ(tip({main, carded, alt}), "备选可用：alt（余 30%）可弹性分担日常编码任务。");  // 30.5 rounds to even
    alt.remaining_pct = 25;
    EXPECT_EQ(tip({main, carded, alt}), "");
}
