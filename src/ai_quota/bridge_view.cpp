#include "ai_quota/bridge_view.hpp"

#include <cmath>
#include <memory>
#include <random>

#include <fmt/format.h>
#include <glib.h>

#include "common/paths.hpp"
#include "common/siphash.hpp"
#include "common/text.hpp"
#include "common/time.hpp"

namespace mizzlet::ai_quota {

using nlohmann::json;

namespace {

constexpr std::uint64_t kViewWindowMs = 86'400'000;

struct HashKey {
    std::uint64_t k0, k1;
};

const HashKey& process_key() {
    static const HashKey key = [] {
        std::random_device random;  // the system's random source
        auto word = [&] { return (std::uint64_t(random()) << 32) | random(); };
        return HashKey{word(), word()};
    }();
    return key;
}

// Unicode characters of valid UTF-8 text.
std::vector<std::string_view> characters(std::string_view text) {
    std::vector<std::string_view> out;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const char* next = g_utf8_next_char(p);
        if (next > end) next = end;
        out.emplace_back(p, static_cast<std::size_t>(next - p));
        p = next;
    }
    return out;
}

std::string join(const std::vector<std::string_view>& chars, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to && i < chars.size(); ++i) out += chars[i];
    return out;
}

json remaining_pct_value(double pct) { return std::isfinite(pct) ? json(pct) : json(nullptr); }

json view_item(const QuotaItem& item) {
    json card = nullptr;
    if (item.reset_card) {
        const auto& c = *item.reset_card;
        card = json{{"count", c.count},
                    {"expires_at_ms", c.expires_at_ms ? json(*c.expires_at_ms) : json(nullptr)},
                    {"label", c.label}};
    }
    json out{{"account_label", item.account_label},
             {"id", item.id},
             {"is_active", item.is_active},
             {"name", item.name},
             {"plan", item.plan},
             {"provider", item.provider},
             {"quota_known", item.quota_known},
             {"remaining_pct", remaining_pct_value(item.remaining_pct)},
             {"reset_at_ms", item.reset_at_ms},
             {"reset_card", card},
             {"source", item.source},
             {"stale", item.stale},
             {"used_today_tokens", item.used_today_tokens}};
    // The logs are still being read: the figure is what was read so far and may grow.
    if (item.used_today_reading) out["used_today_reading"] = true;
    return out;
}

json view(std::uint64_t now_ms, const QuotaRecommendation& rec, json items) {
    return json{{"items", std::move(items)},
                {"now_ms", now_ms},
                {"ok", true},
                {"pure_local", true},
                {"recommendation",
                 {{"headline", rec.headline},
                  {"primary_id", rec.primary_id},
                  {"primary_name", rec.primary_name},
                  {"reason", rec.reason},
                  {"secondary_tip", rec.secondary_tip},
                  {"urgency", rec.urgency}}}};
}

}  // namespace

std::string opaque_quota_id_with_key(std::uint64_t k0, std::uint64_t k1, std::string_view id) {
    std::string bytes(id);
    bytes += '\xFF';  // ends the id, as a hashed text does
    return fmt::format("quota-{:016x}", common::siphash13_128(k0, k1, bytes).h1);
}

std::string opaque_quota_id(std::string_view id) {
    const HashKey& key = process_key();
    return opaque_quota_id_with_key(key.k0, key.k1, id);
}

std::string mask_account_label(std::string_view raw) {
    std::unique_ptr<gchar, decltype(&g_free)> valid(g_utf8_make_valid(raw.data(), static_cast<gssize>(raw.size())),
                                                    &g_free);
    const std::string_view label = common::trim_unicode(valid.get());
    if (label.empty()) return "";
    const auto chars = characters(label);
    if (chars[0] == "@") return "@" + join(chars, 1, 3) + "***";

    std::size_t word_end = 0;
    while (word_end < chars.size() && !common::is_unicode_space(g_utf8_get_char(chars[word_end].data()))) ++word_end;
    for (std::size_t at = 0; at < word_end; ++at) {
        if (chars[at] != "@") continue;
        std::string masked = join(chars, 0, std::min<std::size_t>(at, 2)) + "***";
        if (at + 1 < word_end) masked += "@" + join(chars, at + 1, word_end);
        return masked;
    }
    const std::size_t n = chars.size();
    if (n <= 2) return "***";
    if (n <= 6) return join(chars, 0, 2) + "***";
    return join(chars, 0, 2) + "***" + join(chars, n - 2, n);
}

std::expected<json, std::string> bridge_quota_view(const std::optional<std::filesystem::path>& home,
                                                   std::uint64_t now_ms, BoardReading& board) {
    if (!home) return view(now_ms, quota_recommendation({}, now_ms), json::array());
    const std::uint64_t since = now_ms > kViewWindowMs ? now_ms - kViewWindowMs : 0;
    auto overview = board.read(*home, since, now_ms);
    if (!overview) return std::unexpected(overview.error());
    std::vector<QuotaItem> items = std::move(overview->items);
    for (auto& item : items) {
        item.id = opaque_quota_id(item.id);
        item.account_label = mask_account_label(item.account_label);
    }
    json list = json::array();
    for (const auto& item : items) list.push_back(view_item(item));
    json out = view(overview->now_ms, quota_recommendation(items, now_ms), std::move(list));
    // Not every figure is a whole reading: a client may ask again soon for more.
    if (overview->reading) out["reading"] = true;
    return out;
}

std::expected<json, std::string> quota_snapshot_json() {
    // Never destroyed: a connection's thread may still wait for an overview when std::exit runs
    // the destructors of static objects.
    static auto* board = new BoardReading;
    auto now = common::unix_now_ms();
    return bridge_quota_view(common::home_dir(), now < 0 ? 0 : static_cast<std::uint64_t>(now), *board);
}

}  // namespace mizzlet::ai_quota
