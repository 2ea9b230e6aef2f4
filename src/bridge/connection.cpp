#include "bridge/connection.hpp"

#include <sys/socket.h>

#include "bridge/http.hpp"
#include "bridge/stream_hub.hpp"
#include "bridge/tools.hpp"
#include "common/json.hpp"

namespace mizzlet::bridge {

using nlohmann::json;

namespace {

constexpr std::string_view kJsonType = "application/json; charset=utf-8";

std::string forbidden() { return http_response("403 Forbidden", "application/json", R"({"error":"forbidden"})"); }

std::string not_found() { return http_response("404 Not Found", "text/plain; charset=utf-8", "Not Found"); }

std::string json_reply(const json& value) { return http_response("200 OK", kJsonType, common::dump_compact(value)); }

std::string error_reply(std::string_view status, std::string_view text) {
    return http_response(status, kJsonType, common::dump_compact(json{{"error", text}, {"ok", false}}));
}

bool is_api_path(std::string_view path) { return path == "/api/state" || path == "/api/mcp" || path == "/api/quotas"; }

// Compares a presented secret without letting the time taken tell how much of it matched.
bool same_secret(std::string_view given, std::string_view expected) {
    if (given.size() != expected.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < given.size(); ++i) difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return difference == 0;
}

bool access_allowed(const HttpRequest& request, const BridgeCredentials& credentials) {
    if (request.path == "/events")
        return request.method == "GET" && request.query && request.query->starts_with("key=") &&
               same_secret(std::string_view(*request.query).substr(4), credentials.obs_key);
    if (is_api_path(request.path))
        return request.authorization && same_secret(*request.authorization, "Bearer " + credentials.token);
    return request.method == "GET";
}

std::string serve_tool_call(shell::App& app, BridgeState& state, const HttpRequest& request) {
    auto body = common::parse_json_strict(request.body);
    if (!body) return http_response("400 Bad Request", kJsonType, R"({"ok":false,"error":"invalid JSON body"})");
    std::string name;
    json args = json::object();
    if (body->is_object()) {
        if (auto it = body->find("tool"); it != body->end() && it->is_string()) name = it->get<std::string>();
        if (auto it = body->find("args"); it != body->end()) args = *it;
    }
    auto result = dispatch_bridge_tool(state, app, name, args);
    return result ? json_reply(*result) : error_reply("400 Bad Request", result.error());
}

std::string serve_quotas(BridgeState& state) {
    auto board = read_quota_board(state);
    return board ? json_reply(*board) : error_reply("500 Internal Server Error", board.error());
}

std::string serve_static(const BridgeState& state, std::string_view path) {
    std::string name;
    if (path == "/" || path == "/obs" || path == "/obs/") {
        name = "index.html";
    } else {
        const std::size_t first = path.find_first_not_of('/');
        name = first == std::string_view::npos ? "" : std::string(path.substr(first));
    }
    if (name.empty() || name.find("..") != std::string::npos || name.find_first_of("\\:") != std::string::npos)
        return not_found();
    const PageLookup lookup = state.page_lookup();
    auto bytes = lookup ? lookup(name) : std::nullopt;
    if (!bytes) return not_found();
    return http_response("200 OK", static_content_type(name), *bytes);
}

// The bridge's own address in Host and Origin, and the credential the route asks for.
bool request_allowed(const HttpRequest& request, const BridgeState& state) {
    auto credentials = state.credentials();
    if (!credentials) return false;
    const std::string port = std::to_string(state.port.load());
    if (request.host != "127.0.0.1:" + port) return false;
    if (request.origin && *request.origin != "http://127.0.0.1:" + port) return false;
    return access_allowed(request, *credentials);
}

}  // namespace

std::string_view static_content_type(std::string_view name) {
    if (name.ends_with(".html")) return "text/html; charset=utf-8";
    if (name.ends_with(".js") || name.ends_with(".mjs")) return "application/javascript; charset=utf-8";
    if (name.ends_with(".css")) return "text/css; charset=utf-8";
    if (name.ends_with(".png")) return "image/png";
    if (name.ends_with(".webp")) return "image/webp";
    if (name.ends_with(".json")) return "application/json; charset=utf-8";
    return "application/octet-stream";
}

bool answer_may_wait(const HttpRequest& request) {
    if (request.method != "GET") return request.method == "POST" && request.path == "/api/mcp";
    return request.path != "/api/state" && request.path != "/events";
}

BridgeReply answer_bridge_request(shell::App& app, BridgeState& state, const HttpRequest& request) {
    if (!request_allowed(request, state)) return {forbidden()};
    const std::string& method = request.method;
    const std::string& path = request.path;
    if (method == "GET" && path == "/events") return {{}, true};
    if (method == "POST" && path == "/api/mcp") return {serve_tool_call(app, state, request)};
    if (method == "GET" && path == "/api/state") return {json_reply(read_bridge_state(state))};
    if (method == "GET" && path == "/api/quotas") return {serve_quotas(state)};
    if (method == "GET") return {serve_static(state, path)};
    return {not_found()};
}

void handle_bridge_connection(shell::App& app, BridgeState& state, common::UniqueFd connection) {
    const int fd = connection.get();
    // The send limit also covers plain replies: a client that never reads a large page file
    // must not hold this thread for good.
    if (set_socket_timeouts(fd, state.timings.receive_timeout, state.timings.send_timeout)) {
        const RequestTimeLimits limits{state.timings.receive_timeout,
                                       state.monotonic_now() + state.timings.request_timeout, state.monotonic_now};
        if (auto request = read_http_request(fd, limits)) {
            BridgeReply reply = answer_bridge_request(app, state, *request);
            if (reply.stream) return state.stream_hub().add(std::move(connection));
            (void)socket_write_all(fd, reply.bytes);
        }
    }
    // The reply's end reaches the client before the socket goes.
    ::shutdown(fd, SHUT_WR);
}

}  // namespace mizzlet::bridge
