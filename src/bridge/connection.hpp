// One bridge connection: a request checked for origin and credential, routed, answered once;
// or, for "/events", turned into the long-lived event stream.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bridge/bridge_state.hpp"
#include "shell/app.hpp"

namespace mizzlet::bridge {

// Serves the accepted connection `fd` until its reply is written or its stream ends. The caller
// closes the socket afterwards.
void handle_bridge_connection(shell::App& app, BridgeState& state, int fd);

// The embedded page file that answers a relative name, by the page set's own fallbacks.
std::optional<std::string> resolve_embedded_asset(shell::App& app, std::string_view name);

// The reply's content type by the requested name's ending.
std::string_view static_content_type(std::string_view name);

}  // namespace mizzlet::bridge
