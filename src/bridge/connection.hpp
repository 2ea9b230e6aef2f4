// One bridge connection: a request checked for origin and credential, routed, answered once;
// or, for "/events", handed to the stream hub as a long-lived event stream.
#pragma once

#include <string_view>

#include "bridge/bridge_state.hpp"
#include "common/unique_fd.hpp"
#include "shell/app.hpp"

namespace mizzlet::bridge {

// Serves the accepted connection: reads its request within the state's time limits, answers
// and closes it, or hands it to the stream hub when it asked for the event stream.
void handle_bridge_connection(shell::App& app, BridgeState& state, common::UniqueFd connection);

// The reply's content type by the requested name's ending.
std::string_view static_content_type(std::string_view name);

}  // namespace mizzlet::bridge
