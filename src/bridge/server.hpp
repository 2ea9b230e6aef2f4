// Starting the bridge: the port, the listener, the OBS key and the per-start token, the endpoint
// files through which the "--mcp" process finds this instance, and the thread that serves it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bridge/bridge_state.hpp"
#include "shell/app.hpp"

namespace mizzlet::bridge {

// The endpoint file's record: {"port":P,"token":"..."}.
struct McpEndpoint {
    std::uint16_t port = 0;
    std::string token;
};

// MIZZLET_PORT when it holds a port from 1 to 65535 (blanks around it and one "+" allowed);
// otherwise 27520 to 27525.
std::vector<std::uint16_t> bridge_port_candidates();

// Compact JSON, "port" first, no line end.
std::string endpoint_json(const McpEndpoint& endpoint);
// The curl configuration: noproxy, url of "/api/mcp", the bearer header.
std::string endpoint_curl(const McpEndpoint& endpoint);

// A version-4 UUID from the system's random source as 32 lower-case hexadecimal digits.
std::expected<std::string, std::string> random_uuid_hex();

// Binds the listener, prepares the credentials and endpoint files and starts the thread that
// serves connections (connection_loop.hpp).
// Every failure is one "[mizzlet] " line on standard error; the program runs on without bridge.
void start_bridge_server(shell::App& app, std::shared_ptr<BridgeState> state);

}  // namespace mizzlet::bridge
