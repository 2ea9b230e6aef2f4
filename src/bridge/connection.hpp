// One bridge request: checked for origin and credential, routed and answered once; or, for
// "/events", left to the stream hub as a long-lived event stream.
#pragma once

#include <string>
#include <string_view>

#include "bridge/bridge_state.hpp"
#include "bridge/http.hpp"
#include "common/unique_fd.hpp"
#include "shell/app.hpp"

namespace mizzlet::bridge {

// What a request gets: the whole reply, after which the connection closes, or the event stream.
struct BridgeReply {
    std::string bytes;    // empty for the event stream
    bool stream = false;  // the connection goes to the stream hub, which sends the head
};

// True for the routes whose answer may wait on something besides memory: an agent tool (it
// may wait for the main thread), the quota board (files and their lock) and the pages (unpacked
// on first use, and large). The bridge answers those on a worker; the rest where it read them.
bool answer_may_wait(const HttpRequest& request);

// Checks and answers one request.
BridgeReply answer_bridge_request(shell::App& app, BridgeState& state, const HttpRequest& request);

// Serves a blocking connection on the calling thread: reads its request within the state's
// time limits, answers and closes it, or hands it to the stream hub when it asked for the
// event stream.
void handle_bridge_connection(shell::App& app, BridgeState& state, common::UniqueFd connection);

// The reply's content type by the requested name's ending.
std::string_view static_content_type(std::string_view name);

}  // namespace mizzlet::bridge
