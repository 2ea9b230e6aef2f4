// The page commands over the bridge: the OBS address, the MCP client configuration, the pet
// page's state reports and privacy mode, the skin switch, and the pet commands kept for the page.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bridge/bridge_state.hpp"
#include "shell/command_table.hpp"

namespace mizzlet::bridge {

// "get_obs_url", "get_mcp_config", "sync_bridge_state", "set_bridge_privacy", "switch_pet_skin",
// "take_pet_commands"; all run on the main thread and reach the managed BridgeState.
std::vector<shell::CommandEntry> bridge_commands();

// "http://127.0.0.1:{port}/obs#key={obs key}", or nothing before the credentials exist.
std::optional<std::string> obs_url(const BridgeState& state);

// The MCP client configuration for this executable, as indented JSON text; "env" only when the
// port is not the default one.
std::string mcp_config_text(const std::optional<std::filesystem::path>& executable, std::uint16_t port);

}  // namespace mizzlet::bridge
