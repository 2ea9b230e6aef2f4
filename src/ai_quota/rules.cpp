#include "ai_quota/rules.hpp"

#include <cmath>
#include <limits>
#include <optional>

#include <fmt/format.h>

namespace mizzlet::ai_quota {

namespace {

constexpr std::uint64_t kWeekMs = 7 * kDayMs;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

bool upcoming_within(std::uint64_t at, std::uint64_t now, std::uint64_t span) { return at > now && at - now <= span; }

// The label of an item for advice texts: the name alone, or name and account in `pattern`.
std::string item_label(const QuotaItem& item, bool parenthesised) {
    if (item.account_label.empty()) return item.name;
    return parenthesised ? fmt::format("{} ({})", item.name, item.account_label)
                         : fmt::format("{} · {}", item.name, item.account_label);
}

// The whole percentage nearest to the value, halves away from zero; not a number gives 0.
std::int64_t whole_pct(double pct) {
    if (std::isnan(pct)) return 0;
    double r = std::round(pct);
    if (r >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (r <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

}  // namespace

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return b > kMax - a ? kMax : a + b; }

std::uint64_t cycle_length_ms(std::string_view cycle) {
    if (cycle == "5h") return 18'000'000;
    if (cycle == "weekly") return kWeekMs;
    if (cycle == "monthly") return 30 * kDayMs;
    return kDayMs;  // "daily" and every other word
}

bool apply_auto_reset(QuotaItem& item, std::uint64_t now_ms) {
    if (!item.auto_reset || !item.quota_known || item.reset_at_ms == 0 || item.reset_at_ms > now_ms) return false;
    const unsigned __int128 length = cycle_length_ms(item.cycle);
    const unsigned __int128 cycles = (now_ms - item.reset_at_ms) / length + 1;
    const unsigned __int128 next = item.reset_at_ms + cycles * length;
    item.reset_at_ms = next > kMax ? kMax : static_cast<std::uint64_t>(next);
    item.remaining_pct = 100;
    return true;
}

std::uint64_t next_quota_event(const QuotaItem& item, std::uint64_t now_ms) {
    std::uint64_t best = 0;
    auto consider = [&](std::uint64_t at) {
        if (at > now_ms && (best == 0 || at < best)) best = at;
    };
    consider(item.reset_at_ms);
    consider(item.expiring_at_ms);
    if (item.reset_card && item.reset_card->enabled && item.reset_card->count > 0 && item.reset_card->expires_at_ms)
        consider(*item.reset_card->expires_at_ms);
    return best;
}

int quota_urgency_class(const QuotaItem& item, std::uint64_t now_ms) {
    if (!item.quota_known) return item.is_active ? 2 : 3;
    if (item.stale) return 4;
    if (item.remaining_pct <= 5) return 5;  // not a number is not "nearly empty"
    return upcoming_within(next_quota_event(item, now_ms), now_ms, kDayMs) ? 0 : 1;
}

bool compare_quota_urgency(const QuotaItem& a, const QuotaItem& b, std::uint64_t now_ms) {
    const int ca = quota_urgency_class(a, now_ms);
    const int cb = quota_urgency_class(b, now_ms);
    if (ca != cb) return ca < cb;
    if (ca <= 1) {
        std::uint64_t ea = next_quota_event(a, now_ms), eb = next_quota_event(b, now_ms);
        if (ea == 0) ea = kMax;  // no upcoming event: later than any
        if (eb == 0) eb = kMax;
        if (ea != eb) return ea < eb;
    } else if (ca == 2) {
        if (a.used_today_tokens != b.used_today_tokens) return a.used_today_tokens > b.used_today_tokens;
    } else {
        if (a.last_seen_ms != b.last_seen_ms) return a.last_seen_ms > b.last_seen_ms;
    }
    if (!std::isnan(a.remaining_pct) && !std::isnan(b.remaining_pct) && a.remaining_pct != b.remaining_pct)
        return a.remaining_pct > b.remaining_pct;
    if (a.is_active != b.is_active) return a.is_active;
    return a.id < b.id;
}

std::string format_time_left(std::uint64_t ms) {
    const std::uint64_t days = ms / kDayMs;
    const std::uint64_t s = ms / 1000;
    const std::uint64_t hours = (s % 86'400) / 3'600;
    const std::uint64_t minutes = (s % 3'600) / 60;
    if (ms >= kDayMs) return fmt::format("{}天{}小时", days, hours);
    if (s % 86'400 >= 3'600) return fmt::format("{}小时{}分", hours, minutes);
    return fmt::format("{}分", minutes == 0 ? 1 : minutes);
}

namespace {

std::string or_default(const std::string& text, const char* fallback) { return text.empty() ? fallback : text; }

std::optional<std::string> time_left(const QuotaItem& item, std::uint64_t now_ms) {
    const std::uint64_t next = next_quota_event(item, now_ms);
    if (next == 0) return std::nullopt;
    return format_time_left(next - now_ms);
}

// The measured items: fresh ones, else the stale ones.
std::vector<const QuotaItem*> measured_items(std::span<const QuotaItem> items) {
    std::vector<const QuotaItem*> measured;
    for (const auto& item : items)
        if (item.quota_known && !item.stale) measured.push_back(&item);
    if (measured.empty())
        for (const auto& item : items)
            if (item.quota_known) measured.push_back(&item);
    return measured;
}

void name_primary(QuotaRecommendation& rec, const QuotaItem& item, const char* urgency) {
    rec.primary_id = item.id;
    rec.primary_name = item.name;
    rec.urgency = urgency;
}

// An item with a good share left that resets or expires within a day: use it first.
void recommend_urgent(QuotaRecommendation& rec, const QuotaItem& item, std::uint64_t now_ms) {
    name_primary(rec, item, "urgent");
    rec.headline = fmt::format("优先消耗：{}（防过期浪费）", item_label(item, true));
    rec.reason = fmt::format("剩余 {}% 且将在 {} 后重置/过期，推荐优先承接「{}」。", whole_pct(item.remaining_pct),
                             *time_left(item, now_ms), or_default(item.strengths, "主力编码"));
}

// The measured item with the most left.
void recommend_best(QuotaRecommendation& rec, const QuotaItem& item, std::uint64_t now_ms) {
    name_primary(rec, item, "good");
    rec.headline = fmt::format("当前实测主力：{}", item_label(item, false));
    auto left = time_left(item, now_ms);
    rec.reason = fmt::format("余量充足（{}%{}），适合处理「{}」。", whole_pct(item.remaining_pct),
                             left ? " · 距重置 " + *left : std::string(), or_default(item.strengths, "高强度编码"));
}

// Every measured item nearly empty: watch the first.
void recommend_low(QuotaRecommendation& rec, const QuotaItem& item, std::uint64_t now_ms) {
    name_primary(rec, item, "low");
    rec.headline = fmt::format("已计量账号额度较低 · 关注 {}", item.name);
    auto left = time_left(item, now_ms);
    rec.reason = fmt::format("{}，可切换下方其他本地账号或校准手动余量。",
                             left ? fmt::format("最快 {} 后刷新", *left) : std::string("等待下轮窗口刷新"));
}

// Nothing measured: the first active item (else the first), and up to three online names.
void recommend_unmeasured(QuotaRecommendation& rec, std::span<const QuotaItem> items) {
    const QuotaItem* primary = &items.front();
    for (const auto& item : items)
        if (item.is_active) {
            primary = &item;
            break;
        }
    name_primary(rec, *primary, "good");
    rec.headline = fmt::format("已纯本地发现 {} 个本机账号", items.size());
    std::string online;
    int named = 0;
    for (const auto& item : items) {
        if (!item.is_active || named == 3) continue;
        if (named++ > 0) online += " · ";
        online += item.name;
    }
    rec.reason = fmt::format("当前在线：{}。点「设额度」或「+ 重置卡」可手动同步余量。", online);
}

void choose_primary(QuotaRecommendation& rec, std::span<const QuotaItem> items, std::uint64_t now_ms) {
    const auto measured = measured_items(items);
    const QuotaItem* urgent = nullptr;
    std::uint64_t urgent_at = 0;
    const QuotaItem* best = nullptr;
    for (const QuotaItem* item : measured) {
        const std::uint64_t next = next_quota_event(*item, now_ms);
        if (item->remaining_pct >= 15 && upcoming_within(next, now_ms, kDayMs) && (!urgent || next < urgent_at)) {
            urgent = item;
            urgent_at = next;
        }
        if (item->remaining_pct > 5 && (!best || item->remaining_pct >= best->remaining_pct)) best = item;
    }
    if (urgent) recommend_urgent(rec, *urgent, now_ms);
    else if (best) recommend_best(rec, *best, now_ms);
    else if (!measured.empty()) recommend_low(rec, *measured.front(), now_ms);
    else recommend_unmeasured(rec, items);
}

// The second tip: a reset card that expires within a week, else credits that do, else an
// alternative account; empty when there is none.
std::string secondary_tip(std::span<const QuotaItem> items, const std::string& primary_id, std::uint64_t now_ms) {
    const QuotaItem* card_item = nullptr;
    for (const auto& item : items) {
        const auto& card = item.reset_card;
        if (!card || !card->enabled || card->count == 0 || !card->expires_at_ms) continue;
        if (!upcoming_within(*card->expires_at_ms, now_ms, kWeekMs)) continue;
        if (!card_item || *card->expires_at_ms < *card_item->reset_card->expires_at_ms) card_item = &item;
    }
    if (card_item) {
        const auto& card = *card_item->reset_card;
        return fmt::format("{} 的「{}」将于 {} 后过期：建议先消耗余量再用卡！", item_label(*card_item, true),
                           or_default(card.label, "重置卡"), format_time_left(*card.expires_at_ms - now_ms));
    }
    const QuotaItem* credits = nullptr;
    for (const auto& item : items) {
        if (item.expiring_hint.empty() || !upcoming_within(item.expiring_at_ms, now_ms, kWeekMs)) continue;
        if (!credits || item.expiring_at_ms < credits->expiring_at_ms) credits = &item;
    }
    if (credits)
        return fmt::format("临期积分提醒：{}（{}）— {}，建议优先用完。", credits->name,
                           or_default(credits->account_label, "当前账号"), credits->expiring_hint);
    for (const auto& item : items) {
        if (item.id == primary_id) continue;
        if (item.quota_known && ((!item.stale && item.remaining_pct > 25) || item.is_active))
            return fmt::format("备选可用：{}（余 {:.0f}%）可弹性分担日常编码任务。", item.name, item.remaining_pct);
        if (!item.quota_known && item.is_active)
            return fmt::format("同机备用：{}（{}）已在本地登录，随时可切换承接任务。", item.name,
                               or_default(item.account_label, "本地在线"));
    }
    return {};
}

}  // namespace

QuotaRecommendation quota_recommendation(std::span<const QuotaItem> items, std::uint64_t now_ms) {
    QuotaRecommendation rec;
    if (items.empty()) {
        rec.primary_name = "未发现本地 AI 订阅";
        rec.urgency = "low";
        rec.headline = "未检测到本机登录记录 · 点左下角手动添加";
        rec.reason = "仅读取本机已落盘的缓存/日志，绝不走反代或远程探测以防封号。";
        return rec;
    }
    choose_primary(rec, items, now_ms);
    rec.secondary_tip = secondary_tip(items, rec.primary_id, now_ms);
    return rec;
}

}  // namespace mizzlet::ai_quota
