// JSON-RPC 2.0 framing of the MCP server: reading a request line and writing replies.
// A reply is one line of compact JSON, its members in ascending byte order.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mizzlet::mcp {

struct McpRequest {
    // The id as JSON text, for the reply to carry it back as sent: a number with the digits it
    // came with (one beyond 64 bits too), any other value in the compact form.
    std::string id;
    std::string method;     // empty when absent or not a text
    nlohmann::json params;  // an empty object when absent
};

// The id of a reply to a message whose id cannot be known.
inline constexpr std::string_view kNullId = "null";

// A request to answer; nothing when no reply is due (a notification: an object with a method
// name and without "id"); or, as the error side, the reply to send at once, with the id null: a
// parse error for text that is not JSON, an invalid request for a batch (an array), any other
// value that is not an object, and an object with neither an id nor a method name.
std::expected<std::optional<McpRequest>, std::string> read_mcp_request(std::string_view line);

std::string mcp_result_reply(std::string_view id, const nlohmann::json& result);
std::string mcp_error_reply(std::string_view id, int code, std::string message);

inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;

}  // namespace mizzlet::mcp
