// The "--mcp" side of a tool call: find the running desktop instance through the endpoint
// files its bridge writes, post the call to its loopback route "/api/mcp", read the answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include <nlohmann/json.hpp>

#include "common/bridge_port.hpp"
#include "mcp/limits.hpp"

namespace mizzlet::mcp {

// The bridge's own port range, which the plain endpoint file falls back to.
using common::kBridgeFirstPort;
using common::kBridgeLastPort;

// Endpoint file names to try, in order, for the value of MIZZLET_PORT (nullptr: unset).
// Unset or not UTF-8: "mcp.json", then "mcp-27520.json" to "mcp-27525.json". A bridge port P
// (1 to 65535, white space around it and one leading "+" allowed): only "mcp-P.json".
// Anything else fails with "invalid MIZZLET_PORT".
std::expected<std::vector<std::string>, std::string> endpoint_file_names(const char* mizzlet_port);

struct BridgeEndpoint {
    std::uint16_t port = 0;
    std::string token;  // 32 lower-case hexadecimal digits
};

// An endpoint file's text; nothing when it is unusable (not one JSON object, "port" or
// "token" missing, repeated or of the wrong kind, the port not a bridge port, the token not
// a UUID).
std::optional<BridgeEndpoint> read_endpoint_file(std::string_view text);

// A UUID in its plain (32 digits), hyphenated, braced or "urn:uuid:" form, either letter
// case, as 32 lower-case hexadecimal digits.
std::optional<std::string> uuid_to_simple_hex(std::string_view text);

// The request's body: {"args":...,"tool":...}, compact.
std::string bridge_request_body(const std::string& tool, const nlohmann::json& arguments);

// The exact bytes of the request: head, empty line, `body`.
std::string bridge_request_bytes(const BridgeEndpoint& endpoint, std::string_view body);

// A complete raw reply as received up to the close: the JSON body on a "HTTP/1.1 200 " status,
// otherwise the body's "error" text or "bridge tool error". The body is read before the status
// is looked at, so a refusal without a JSON body is reported as such.
std::expected<nlohmann::json, std::string> read_bridge_reply(std::string_view raw);

struct BridgeTimeLimits {
    std::chrono::milliseconds connect{350};   // per candidate
    std::chrono::milliseconds send{2000};     // per send
    std::chrono::milliseconds receive{3000};  // per receive
    // The whole call, from the first connection attempt to the reply's last byte: a peer that
    // trickles its answer (each piece within the receive limit) is given up on all the same.
    std::chrono::milliseconds whole{8000};
    std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
};

// Whose bridge a call may reach: a listener of this user only, as the kernel's socket tables
// in `proc_net` tell (tests set both).
struct BridgeOwner {
    std::optional<uid_t> user;  // none: this process's effective user
    std::filesystem::path proc_net = "/proc/net";
};

// Carries out one tool call on the running desktop instance: the bridge's reply body, or an
// error text. Finds the endpoint in common::bridge_dir, where the desktop wrote it (HOME and
// XDG_CONFIG_HOME), by MIZZLET_PORT: the first file whose port takes the connection on a socket
// of `owner.user`. A port that refuses, or whose socket is another user's or has an owner that
// cannot be told, makes its file unusable: nothing is sent there. With no file usable the error
// is "Launch Mizzlet to initialize its local bridge", followed by the ports passed over for their
// owner, if any. Blocks for at most `limits.whole` in all, and no step for longer than its own
// limit; sends at most one request and never retries; refuses a reply beyond
// kMaxMcpMessageBytes. A body longer than the bridge takes (common::kBridgeMaxRequestBody) is
// not sent at all: the bridge would close the connection without a word. Each error text says
// what happened: no bridge, a request too large, a time limit run out, or a connection closed
// early.
std::expected<nlohmann::json, std::string> call_bridge_tool(const std::string& tool, const nlohmann::json& arguments,
                                                            const BridgeTimeLimits& limits = {},
                                                            const BridgeOwner& owner = {});

}  // namespace mizzlet::mcp
