// Lines of the token logs as the tools write them, for fixtures built by the tests.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace mizzlet::ai_monitor_test {

inline std::string iso_ms(std::uint64_t ms) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    ::gmtime_r(&seconds, &tm);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour, tm.tm_min, tm.tm_sec, ms % 1000);
}

// An assistant line with usage; `type` other than "assistant" for the lines that must not count.
inline std::string claude_line(std::optional<std::uint64_t> at, std::optional<std::string> request_id,
                               std::optional<std::string> message_id, std::uint64_t input, std::uint64_t cache_read,
                               std::uint64_t cache_creation, std::uint64_t output,
                               std::optional<std::uint64_t> thinking_ms = {}, std::string type = "assistant") {
    nlohmann::ordered_json line;
    line["type"] = type;
    if (at) line["timestamp"] = iso_ms(*at);
    if (request_id) line["requestId"] = *request_id;
    if (thinking_ms) line["thinkingDurationMs"] = *thinking_ms;
    nlohmann::ordered_json message;
    if (message_id) message["id"] = *message_id;
    message["role"] = "assistant";
    message["model"] = "claude-sonnet-4-20250514";
    message["content"] = nlohmann::ordered_json::array({{{"type", "text"}, {"text", "ok"}}});
    message["usage"] = {{"input_tokens", input},
                        {"cache_creation_input_tokens", cache_creation},
                        {"cache_read_input_tokens", cache_read},
                        {"output_tokens", output}};
    line["message"] = message;
    return line.dump() + "\n";
}

struct CodexUsage {
    std::uint64_t input = 0, cached = 0, output = 0;
    std::optional<std::uint64_t> total;
};

inline nlohmann::ordered_json codex_usage(const CodexUsage& u) {
    nlohmann::ordered_json usage = {
        {"input_tokens", u.input}, {"cached_input_tokens", u.cached}, {"output_tokens", u.output}};
    if (u.total) usage["total_tokens"] = *u.total;
    return usage;
}

inline std::string codex_record(std::uint64_t at, std::optional<std::string> response_id, const CodexUsage& u) {
    nlohmann::ordered_json payload;
    if (response_id) payload["response_id"] = *response_id;
    payload["usage"] = codex_usage(u);
    return nlohmann::ordered_json{{"timestamp", iso_ms(at)}, {"type", "token_usage_record"}, {"payload", payload}}
               .dump() +
           "\n";
}

// A token-count event: this request's usage and the session's running total (none: no
// "total_token_usage").
inline std::string codex_count(std::uint64_t at, const CodexUsage& last, const std::optional<CodexUsage>& running) {
    nlohmann::ordered_json info;
    if (running) info["total_token_usage"] = codex_usage(*running);
    info["last_token_usage"] = codex_usage(last);
    return nlohmann::ordered_json{
               {"timestamp", iso_ms(at)}, {"type", "event_msg"}, {"payload", {{"type", "token_count"}, {"info", info}}}}
               .dump() +
           "\n";
}

// A rollout's first line: the session's id and, for a fork, its parent's.
inline std::string codex_meta(std::uint64_t at, const std::string& id, std::optional<std::string> forked_from = {}) {
    nlohmann::ordered_json payload = {{"id", id}, {"timestamp", iso_ms(at)}, {"cwd", "/home/dev/p"}};
    if (forked_from) payload["forked_from_id"] = *forked_from;
    return nlohmann::ordered_json{{"timestamp", iso_ms(at)}, {"type", "session_meta"}, {"payload", payload}}.dump() +
           "\n";
}

// An event whose running total is its own usage, as a session's first request has.
inline std::string codex_event(std::uint64_t at, const CodexUsage& u) { return codex_count(at, u, u); }

// A sub-agent's request as the main transcript shows it: the assistant line inside a progress line.
inline std::string claude_progress(std::uint64_t at, const std::string& request_id, std::uint64_t input,
                                   std::uint64_t cache_read, std::uint64_t cache_creation, std::uint64_t output) {
    auto inner =
        nlohmann::ordered_json::parse(claude_line(at, request_id, {}, input, cache_read, cache_creation, output));
    nlohmann::ordered_json line = {{"type", "progress"},
                                   {"timestamp", iso_ms(at + 1'000)},
                                   {"data", {{"type", "agent_progress"}, {"message", inner}}}};
    return line.dump() + "\n";
}

inline std::string planner_line(std::optional<std::uint64_t> at, std::uint64_t input, std::uint64_t cache,
                                std::uint64_t output, std::string type = "PLANNER_RESPONSE") {
    nlohmann::ordered_json line = {{"type", type}};
    if (at) line["created_at"] = iso_ms(*at);
    line["input_tokens"] = input;
    line["cache_read_tokens"] = cache;
    line["output_tokens"] = output;
    return line.dump() + "\n";
}

}  // namespace mizzlet::ai_monitor_test
