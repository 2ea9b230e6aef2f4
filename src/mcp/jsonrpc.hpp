// JSON-RPC 2.0 framing of the MCP server: reading a request line and building replies.
// Objects are nlohmann::json, whose members come out in ascending byte order.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mizzlet::mcp {

struct McpRequest {
    nlohmann::json id;
    std::string method;     // empty when absent or not a text
    nlohmann::json params;  // an empty object when absent
};

// A request to answer; nothing when no reply is due (an object without "id", or a
// notification); or, as the error side, the reply to send at once: a parse error for text that
// is not JSON, an invalid request for a batch (an array) or any other value that is not an
// object, both with the id null.
std::expected<std::optional<McpRequest>, nlohmann::json> read_mcp_request(std::string_view line);

nlohmann::json mcp_result_reply(const nlohmann::json& id, nlohmann::json result);
nlohmann::json mcp_error_reply(const nlohmann::json& id, int code, std::string message);

inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;

}  // namespace mizzlet::mcp
