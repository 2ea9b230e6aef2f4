#include "ai_monitor/readers/devin_messages.hpp"

#include <initializer_list>

#include "ai_monitor/readers/pending_attention.hpp"
#include "ai_monitor/tool_text.hpp"
#include "ai_monitor/usage/json_lookup.hpp"
#include "common/json.hpp"
#include "common/sqlite_readonly.hpp"

namespace mizzlet::ai_monitor {

using nlohmann::json;
using Kind = DevinMessageClass::Kind;

namespace {

constexpr std::size_t kDetailChars = 44;

std::string summary_of(std::string_view text) { return summarize_text(text, kDetailChars); }

// The first of the candidates that is not empty; the fallbacks of a detail run in this order.
std::string first_text(std::initializer_list<std::string> candidates) {
    for (const auto& text : candidates)
        if (!text.empty()) return text;
    return {};
}

std::string summary_at(const json& value, std::string_view pointer) {
    auto text = json_string_at(value, pointer);
    return text ? summary_of(*text) : std::string();
}

std::string joined_at(const json& value, std::string_view pointer, std::size_t gather_limit) {
    const auto* parts = json_at(value, pointer);
    return parts != nullptr && parts->is_array() ? join_content_text(*parts, gather_limit) : std::string();
}

std::optional<json> parse_message(std::string_view text) {
    auto parsed = common::parse_json_strict(text);  // bounded nesting: the payload is outside input
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

DevinMessageClass make(Kind kind, std::string text) { return DevinMessageClass{kind, std::move(text)}; }

DevinMessageClass classify_plan(const json& payload, const std::string& title) {
    const auto* entries = json_at(payload, "/content/entries");
    if (entries == nullptr || !entries->is_array()) return make(Kind::step_done, title);
    bool pending = false;
    for (const auto& entry : *entries) {
        auto status = json_string_at(entry, "/status");
        if (status == "in_progress")
            return make(Kind::working,
                        labelled_detail(DetailLabel::executing, first_text({summary_at(entry, "/content"), title})));
        if (status == "pending") pending = true;
    }
    if (pending) return make(Kind::working, labelled_detail(DetailLabel::running, title));
    return make(Kind::step_done, title);
}

bool asks_the_user(std::string_view status) {
    for (std::string_view word : {"wait", "approv", "permission", "confirm", "ask"})
        if (status.find(word) != std::string_view::npos) return true;
    return false;
}

DevinMessageClass classify_tool_call(const json& payload, const std::string& title) {
    auto raw = json_string_at(payload, "/content/status");
    if (!raw) raw = json_string_at(payload, "/status");
    const std::string status = common::to_lower_utf8(raw.value_or(""));
    const std::string text = first_text({summary_at(payload, "/content/title"), title});
    if (asks_the_user(status)) return make(Kind::needs_confirmation, labelled_detail(DetailLabel::confirm, text));
    if (status.empty() || status == "pending" || status == "running" || status == "started" || status == "in_progress")
        return make(Kind::working, labelled_detail(DetailLabel::executing, text));
    return make(Kind::step_done, text);
}

}  // namespace

std::string join_content_text(const json& parts, std::size_t gather_limit) {
    std::string gathered;
    std::size_t chars = 0;
    if (parts.is_array()) {
        for (const auto& part : parts) {
            auto text = json_string_at(part, "/content/text");
            if (!text && part.is_object()) text = json_string_at(part, "/text");
            if (!text) continue;
            gathered += *text;
            chars += decode_utf8_lossy(*text).size();
            if (chars >= gather_limit) break;
        }
    }
    return summary_of(gathered);
}

DevinMessageClass classify_devin_message(std::string_view kind, std::string_view payload_text,
                                         std::string_view raw_title) {
    auto payload = parse_message(payload_text);
    if (!payload) return {};
    const std::string title = summary_of(raw_title);
    if (kind == "plan") return classify_plan(*payload, title);
    if (kind == "tool_call") return classify_tool_call(*payload, title);
    if (kind == "user_message") {
        const std::string text =
            first_text({summary_at(*payload, "/content"), joined_at(*payload, "/content", 180), title});
        return make(Kind::working, labelled_detail(DetailLabel::running, text));
    }
    if (kind == "agent_thought")
        return make(Kind::working,
                    labelled_detail(DetailLabel::thinking, first_text({joined_at(*payload, "/content", 180), title})));
    if (kind == "agent_message")
        return make(Kind::reply,
                    first_text({joined_at(*payload, "/content", 300), summary_at(*payload, "/content"), title}));
    return {};
}

DevinMessageClass classify_devin_chat_message(const std::optional<std::string>& chat_message,
                                              std::string_view raw_title, std::int64_t pending_tool_calls) {
    const std::string title = summary_of(raw_title);
    if (pending_tool_calls > 0) return make(Kind::working, labelled_detail(DetailLabel::executing, title));
    if (!chat_message) return {};
    auto message = parse_message(*chat_message);
    if (!message) return {};
    const std::string role = json_string_at(*message, "/role").value_or("");
    const json* calls = json_at(*message, "/tool_calls");
    if (calls == nullptr) calls = json_at(*message, "/toolCalls");
    const bool has_tool_calls = json_nonempty(calls);
    const std::string text =
        first_text({summary_at(*message, "/content"), joined_at(*message, "/content", 220), title});
    if (role == "tool" || role == "user" || (role == "assistant" && has_tool_calls))
        return make(Kind::working, labelled_detail(DetailLabel::running, text));
    if (role == "assistant") return make(Kind::reply, text);
    return {};
}

std::optional<DevinStore> read_devin_store(const std::filesystem::path& path) {
    auto db = common::open_sqlite_snapshot(path);
    if (!db) return std::nullopt;
    DevinStore store;
    if (auto meta = common::SqliteQuery::prepare(
            *db, "SELECT CASE WHEN length(CAST(value AS BLOB)) <= ?1 THEN value END FROM meta WHERE key = 'info'")) {
        meta->bind(1, static_cast<std::int64_t>(kDevinMaxMessageBytes));
        if (meta->step())
            if (auto info = parse_message(meta->text(0).value_or("")); info && info->is_object())
                store.title = json_string_at(*info, "/title").value_or("");
    }
    if (auto newest = common::SqliteQuery::prepare(
            *db,
            "SELECT position, kind, CASE WHEN length(CAST(payload AS BLOB)) <= ?1 THEN payload END "
            "FROM messages ORDER BY position DESC LIMIT 1")) {
        newest->bind(1, static_cast<std::int64_t>(kDevinMaxMessageBytes));
        if (newest->step() && !newest->is_null(0)) {
            store.position = newest->integer(0);
            store.kind = newest->text(1).value_or("");
            store.payload = newest->text(2).value_or("");
        }
    }
    return store;
}

std::optional<DevinCliSession> read_devin_cli_session(const std::filesystem::path& path) {
    auto db = common::open_sqlite_snapshot(path);
    if (!db) return std::nullopt;
    // Only the start of a title can reach its one-line summary.
    auto newest = common::SqliteQuery::prepare(
        *db,
        "SELECT id, substr(coalesce(title, ''), 1, 1024), coalesce(main_chain_id, 0) FROM sessions "
        "WHERE hidden = 0 ORDER BY last_activity_at DESC LIMIT 1");
    if (!newest || !newest->step()) return std::nullopt;
    DevinCliSession session;
    session.id = newest->text(0).value_or("");
    session.title = newest->text(1).value_or("");
    session.main_chain_id = newest->integer(2);

    if (session.main_chain_id > 0) {
        if (auto node = common::SqliteQuery::prepare(
                *db,
                "SELECT CASE WHEN length(CAST(chat_message AS BLOB)) <= ?3 THEN chat_message END "
                "FROM message_nodes WHERE session_id = ?1 AND node_id = ?2")) {
            node->bind(1, session.id).bind(2, session.main_chain_id);
            node->bind(3, static_cast<std::int64_t>(kDevinMaxMessageBytes));
            if (node->step()) session.chat_message = node->text(0);
        }
    }
    if (auto pending = common::SqliteQuery::prepare(
            *db, "SELECT count(*) FROM tool_call_state WHERE session_id = ?1 AND tool_call_update_json IS NULL")) {
        pending->bind(1, session.id);
        if (pending->step()) session.pending_tool_calls = pending->integer(0);
    }
    return session;
}

}  // namespace mizzlet::ai_monitor
