// The MCP message handler: one request line in, at most one JSON-RPC reply out. Stateless:
// there is no handshake state, and tool calls are forwarded to the desktop instance.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mizzlet::mcp {

inline constexpr char kMcpProtocolVersion[] = "2024-11-05";
inline constexpr char kMcpServerName[] = "mizzlet";

// Carries out a tool call: the answer, or an error text that becomes an "isError" result.
using ToolCaller =
    std::function<std::expected<nlohmann::json, std::string>(const std::string& tool, const nlohmann::json& arguments)>;

// The handler the line loop runs (it fits `McpHandler`): tool calls go to `call_bridge_tool`.
// Given one trimmed, non-empty line; gives the reply line (compact JSON, no "\n") or nothing.
// Never fails: faults come back as JSON-RPC error replies.
std::optional<std::string> handle_mcp_message(std::string_view line);

// The same with the tool calls going to `call_tool`.
std::optional<std::string> serve_mcp_message(std::string_view line, const ToolCaller& call_tool);

// A tool's answer as the agent reads it: two-space indentation, members in byte order.
std::string indented_json(const nlohmann::json& value);

}  // namespace mizzlet::mcp
