// The rules that order the quota board and give its advice: cycle lengths and roll-over, an
// item's next event, the urgency order, remaining time as text, and the recommendation.
// Pure functions of the items and the time given; times are Unix milliseconds.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "ai_quota/records.hpp"

namespace mizzlet::ai_quota {

inline constexpr std::uint64_t kDayMs = 86'400'000;

struct QuotaRecommendation {
    std::string primary_id;
    std::string primary_name;
    std::string urgency;  // "urgent", "good", "low"; empty only in the empty snapshot
    std::string headline;
    std::string reason;
    std::string secondary_tip;

    bool operator==(const QuotaRecommendation&) const = default;
};

// "5h" 5 h, "daily" 1 day, "weekly" 7 days, "monthly" 30 days; any other word one day
// (exact match: "Weekly" is one day).
std::uint64_t cycle_length_ms(std::string_view cycle);

// An automatic item whose reset time has passed rolls over by whole cycles to the first reset
// after now and is full again. Returns whether it changed.
bool apply_auto_reset(QuotaItem& item, std::uint64_t now_ms);

// The earliest upcoming of: the reset, the expiry, a usable card's expiry; 0 when none.
std::uint64_t next_quota_event(const QuotaItem& item, std::uint64_t now_ms);

// 0 measured and due within 24 h, 1 measured, 2 unmeasured active, 3 unmeasured,
// 4 measured but stale, 5 measured and nearly empty (5 % or less).
int quota_urgency_class(const QuotaItem& item, std::uint64_t now_ms);

// Whether a sorts before b on the board; used with a stable sort.
bool compare_quota_urgency(const QuotaItem& a, const QuotaItem& b, std::uint64_t now_ms);

// "2天3小时", "5小时7分", "12分" (at least 1分).
std::string format_time_left(std::uint64_t ms);

// The advice over items already in urgency order.
QuotaRecommendation quota_recommendation(std::span<const QuotaItem> items, std::uint64_t now_ms);

// Additions to a time stop at the largest value instead of wrapping.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b);

}  // namespace mizzlet::ai_quota
