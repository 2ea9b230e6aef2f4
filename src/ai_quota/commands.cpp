#include "ai_quota/commands.hpp"

#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "ai_quota/record_json.hpp"
#include "ai_quota/store.hpp"
#include "common/json.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "common/time.hpp"

namespace mizzlet::ai_quota {

using nlohmann::json;

namespace {

constexpr const char* kNoHome = "无法定位用户主目录";
constexpr const char* kJobFailed = "无法完成额度任务: 任务异常结束";

std::string_view trimmed_view(std::string_view text) {
    return common::is_valid_utf8(text) ? common::trim_unicode(text) : text;
}

// The order every changing job follows. The lock is dropped before the board is read: the
// overview takes it again itself.
std::expected<QuotaSnapshot, std::string> change_store(
    std::uint64_t since_ms, std::uint64_t now_ms, BoardReading& board,
    const std::function<std::expected<void, std::string>(QuotaStore&)>& change) {
    auto home = common::home_dir();
    if (!home) return std::unexpected(std::string(kNoHome));
    auto saved = [&]() -> std::expected<QuotaStore, std::string> {
        auto lock = lock_quota_store(*home);
        if (!lock) return std::unexpected(lock.error());
        auto store = load_quota_store(*home);
        if (!store) return std::unexpected(store.error());
        if (auto done = change(*store); !done) return std::unexpected(done.error());
        if (auto written = save_quota_store(*home, *store); !written) return std::unexpected(written.error());
        return store;
    }();  // the lock is released here
    if (!saved) return std::unexpected(saved.error());
    return board.read_after_change(*home, since_ms, now_ms, std::move(*saved));
}

}  // namespace

std::expected<QuotaItem, std::string> read_quota_item_arg(const json& value) {
    auto item = read_quota_item(value);
    if (!item) return std::unexpected(item.error().describe());
    return std::move(*item);
}

void store_manual_item(QuotaStore& store, QuotaItem item, std::uint64_t now_ms) {
    std::string id;
    for (char c : item.id) {
        if (c >= 'A' && c <= 'Z') id += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':' || c == '_')
            id += c;
    }
    const std::string_view provider = trimmed_view(item.provider);
    if (id.empty()) id = fmt::format("{}::{}", provider.empty() ? "custom" : provider, now_ms);
    item.id = id;
    if (provider.empty()) item.provider = provider_from_id(item.id);
    if (trimmed_view(item.color).empty()) item.color = "#38bdf8";
    if (trimmed_view(item.source).empty() || (item.quota_known && item.source == "local-obs")) item.source = "manual";
    item.remaining_pct = std::clamp(item.remaining_pct, 0.0, 100.0);

    std::erase(store.hidden_ids, item.id);
    auto same =
        std::find_if(store.items.begin(), store.items.end(), [&](const QuotaItem& q) { return q.id == item.id; });
    if (same != store.items.end()) *same = std::move(item);
    else store.items.push_back(std::move(item));
}

void hide_quota_item(QuotaStore& store, const std::string& id) {
    std::erase_if(store.items, [&](const QuotaItem& q) { return q.id == id; });
    if (!id.empty() && std::find(store.hidden_ids.begin(), store.hidden_ids.end(), id) == store.hidden_ids.end())
        store.hidden_ids.push_back(id);
}

std::expected<void, std::string> spend_reset_card(QuotaStore& store, const std::string& id, std::uint64_t now_ms) {
    auto it = std::find_if(store.items.begin(), store.items.end(), [&](const QuotaItem& q) { return q.id == id; });
    if (it == store.items.end()) return std::unexpected(std::string("未找到对应 AI 订阅"));
    QuotaItem& item = *it;
    if (!item.reset_card) return std::unexpected(std::string("该订阅未配置重置卡"));
    ResetCardConfig& card = *item.reset_card;
    if (!card.enabled) return std::unexpected(std::string("重置卡未启用"));
    if (card.cooldown_until_ms && *card.cooldown_until_ms > now_ms)
        return std::unexpected("重置卡冷却中，还需 " + format_time_left(*card.cooldown_until_ms - now_ms));
    if (card.count == 0) return std::unexpected(std::string("可用重置卡数量为 0"));

    item.quota_known = true;
    item.remaining_pct = 100;
    item.reset_at_ms = saturating_add(now_ms, cycle_length_ms(item.cycle));
    card.count -= 1;
    if (card.cooldown_hours > 0)
        card.cooldown_until_ms = saturating_add(now_ms, std::uint64_t(card.cooldown_hours) * 3'600'000);
    return {};
}

BoardReading& quota_widget_board() {
    static auto* board = new BoardReading;  // never destroyed, as the bridge's (bridge_view.cpp)
    return *board;
}

std::expected<QuotaSnapshot, std::string> get_ai_quotas_job(std::uint64_t since_ms, std::uint64_t now_ms,
                                                            BoardReading& board) {
    auto home = common::home_dir();
    if (!home) return empty_quota_snapshot();
    return board.read(*home, since_ms, now_ms);
}

std::expected<QuotaSnapshot, std::string> save_quota_item_job(QuotaItem item, std::uint64_t since_ms,
                                                              std::uint64_t now_ms, BoardReading& board) {
    return change_store(since_ms, now_ms, board, [&](QuotaStore& store) -> std::expected<void, std::string> {
        store_manual_item(store, std::move(item), now_ms);
        return {};
    });
}

std::expected<QuotaSnapshot, std::string> delete_quota_item_job(std::string id, std::uint64_t since_ms,
                                                                std::uint64_t now_ms, BoardReading& board) {
    return change_store(since_ms, now_ms, board, [&](QuotaStore& store) -> std::expected<void, std::string> {
        hide_quota_item(store, id);
        return {};
    });
}

std::expected<QuotaSnapshot, std::string> use_reset_card_job(std::string id, std::uint64_t since_ms,
                                                             std::uint64_t now_ms, BoardReading& board) {
    return change_store(since_ms, now_ms, board,
                        [&](QuotaStore& store) { return spend_reset_card(store, id, now_ms); });
}

shell::ReplyValue snapshot_reply(const QuotaSnapshot& snapshot) {
    // Our own text, so it always reads back, with its members in the written order.
    return common::parse_json_strict_ordered(write_quota_snapshot_json(snapshot)).value_or(shell::ReplyValue());
}

namespace {

using shell::CommandArgs;
using shell::CommandResult;

std::uint64_t now_ms() {
    auto now = common::unix_now_ms();
    return now < 0 ? 0 : static_cast<std::uint64_t>(now);
}

// Runs a job on the blocking pool and turns its outcome into the reply.
CommandResult answer(shell::App& app, std::function<std::expected<QuotaSnapshot, std::string>()> job) {
    return shell::await_job(
        app,
        [job = std::move(job)]() -> CommandResult {
            auto snapshot = job();
            if (!snapshot) return std::unexpected(json(snapshot.error()));
            return snapshot_reply(*snapshot);
        },
        kJobFailed);
}

CommandResult get_ai_quotas(shell::App& app, const shell::CommandCall& call) {
    CommandArgs args(call);
    auto since = args.integer("sinceMs");
    if (!since) return std::unexpected(since.error());
    return answer(app, [since = *since, now = now_ms()] { return get_ai_quotas_job(since, now); });
}

CommandResult save_ai_quota_item(shell::App& app, const shell::CommandCall& call) {
    CommandArgs args(call);
    auto value = args.value("item");
    if (!value) return std::unexpected(value.error());
    auto item = read_quota_item_arg(*value);
    if (!item) return std::unexpected(args.error("item", item.error()));
    auto since = args.integer("sinceMs");
    if (!since) return std::unexpected(since.error());
    return answer(app, [item = std::move(*item), since = *since, now = now_ms()]() mutable {
        return save_quota_item_job(std::move(item), since, now);
    });
}

// The two commands that take an id: delete and use a reset card.
template <auto Job>
CommandResult id_command(shell::App& app, const shell::CommandCall& call) {
    CommandArgs args(call);
    auto id = args.text("id");
    if (!id) return std::unexpected(id.error());
    auto since = args.integer("sinceMs");
    if (!since) return std::unexpected(since.error());
    return answer(app, [id = std::move(*id), since = *since, now = now_ms()]() mutable {
        return Job(std::move(id), since, now, quota_widget_board());
    });
}

}  // namespace

std::vector<shell::CommandEntry> ai_quota_commands() {
    using shell::CommandMode;
    return {
        {"delete_ai_quota_item", CommandMode::TaskJob, id_command<delete_quota_item_job>},
        {"get_ai_quotas", CommandMode::TaskJob, get_ai_quotas},
        {"save_ai_quota_item", CommandMode::TaskJob, save_ai_quota_item},
        {"use_ai_reset_card", CommandMode::TaskJob, id_command<use_reset_card_job>},
    };
}

}  // namespace mizzlet::ai_quota
