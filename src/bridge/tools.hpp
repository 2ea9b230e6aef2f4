// The agent tools behind "POST /api/mcp": argument checks, the mirror update, the page events
// and the stream messages of each tool.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/bridge_state.hpp"
#include "shell/app.hpp"

namespace mizzlet::bridge {

// Error text when the quota board cannot be had (no provider, or the provider failed without a
// text of its own).
inline constexpr std::string_view kQuotaUnavailable = "quota store unavailable";

// Runs the tool named exactly `name`; the JSON answer, or the error text for the agent.
std::expected<nlohmann::json, std::string> dispatch_bridge_tool(BridgeState& state, shell::App& app,
                                                                std::string_view name, const nlohmann::json& args);

// The quota board from the provider the program set, or why there is none.
std::expected<nlohmann::json, std::string> read_quota_board(BridgeState& state);

// True for the seven built-in skin ids.
bool is_builtin_skin(std::string_view skin);

}  // namespace mizzlet::bridge
