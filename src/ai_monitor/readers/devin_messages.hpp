// Devin's newest message, read from its two kinds of database, and what that message means:
// the desktop app keeps one SQLite store per chat session, the command-line tool one
// "sessions.db". No state is kept here; the decisions over time belong to devin_status.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mizzlet::ai_monitor {

// The newest message of one desktop store.
struct DevinStore {
    std::string title;                     // the session's title, empty when missing
    std::optional<std::int64_t> position;  // none: no message could be read
    std::string kind;
    std::string payload;
};

// The newest visible session of sessions.db.
struct DevinCliSession {
    std::string id;
    std::string title;
    std::optional<std::string> chat_message;  // the newest node of its main chain
    std::int64_t main_chain_id = 0;
    std::int64_t pending_tool_calls = 0;  // tool calls without an update; 0 when unreadable
};

struct DevinMessageClass {
    enum class Kind { none, working, reply, needs_confirmation, step_done };
    Kind kind = Kind::none;
    // working, needs_confirmation: the labelled detail; reply: the answer; step_done: the text.
    std::string text;
    bool operator==(const DevinMessageClass&) const = default;
};

// A message larger than this is not read: its meaning is not worth megabytes of a scan.
inline constexpr std::size_t kDevinMaxMessageBytes = std::size_t(4) << 20;

// None when the store cannot be opened; a failing query leaves its fields empty.
std::optional<DevinStore> read_devin_store(const std::filesystem::path& path);
DevinMessageClass classify_devin_message(std::string_view kind, std::string_view payload, std::string_view title);

// None when the database cannot be opened or has no visible session.
std::optional<DevinCliSession> read_devin_cli_session(const std::filesystem::path& path);
DevinMessageClass classify_devin_chat_message(const std::optional<std::string>& chat_message, std::string_view title,
                                              std::int64_t pending_tool_calls);

// The texts of content parts ("content.text", else "text"), gathered until `gather_limit`
// characters, then summarised to one line.
std::string join_content_text(const nlohmann::json& parts, std::size_t gather_limit);

}  // namespace mizzlet::ai_monitor
