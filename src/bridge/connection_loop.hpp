// The bridge's event thread: it accepts connections and reads each request as its bytes arrive,
// so no thread waits on a client; it answers the requests that need nothing but memory itself,
// queues the others for the workers, writes out what a socket did not take at once, and closes
// clients that are too slow. A burst of clients costs memory and sockets, never threads.
#pragma once

#include <memory>

#include "bridge/bridge_state.hpp"
#include "common/unique_fd.hpp"
#include "shell/app.hpp"

namespace mizzlet::bridge {

// Serves the listener on the calling thread, by the state's timings and limits; returns only if
// the system refuses the event set. Beyond `max_connections` in hand a client waits in the
// listen backlog; only past `max_sockets` is a connection closed unanswered (and counted).
void serve_bridge_connections(shell::App& app, std::shared_ptr<BridgeState> state, common::UniqueFd listener);

}  // namespace mizzlet::bridge
