// The tools that the MCP server advertises to coding agents. It only advertises: calls are
// forwarded whatever their name and arguments, and the desktop instance's bridge decides.
#pragma once

#include <nlohmann/json.hpp>

namespace mizzlet::mcp {

// The seven tool descriptions (name, description, inputSchema), in catalogue order; built
// afresh on every call. The names must match the bridge's tool names exactly.
nlohmann::json mcp_tool_list();

}  // namespace mizzlet::mcp
