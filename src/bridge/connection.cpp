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

void reply_forbidden(int fd) {
    write_http_response(fd, "403 Forbidden", "application/json", R"({"error":"forbidden"})");
}

void reply_not_found(int fd) { write_http_response(fd, "404 Not Found", "text/plain; charset=utf-8", "Not Found"); }

void reply_json(int fd, const json& value) { write_http_response(fd, "200 OK", kJsonType, common::dump_compact(value)); }

void reply_error(int fd, std::string_view status, std::string_view text) {
    write_http_response(fd, status, kJsonType, common::dump_compact(json{{"error", text}, {"ok", false}}));
}

bool is_api_path(std::string_view path) {
    return path == "/api/state" || path == "/api/mcp" || path == "/api/quotas";
}

// Compares a presented secret without letting the time taken tell how much of it matched.
bool same_secret(std::string_view given, std::string_view expected) {
    if (given.size() != expected.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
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

void serve_tool_call(shell::App& app, BridgeState& state, int fd, const HttpRequest& request) {
    auto body = common::parse_json_strict(request.body);
    if (!body) {
        write_http_response(fd, "400 Bad Request", kJsonType, R"({"ok":false,"error":"invalid JSON body"})");
        return;
    }
    std::string name;
    json args = json::object();
    if (body->is_object()) {
        if (auto it = body->find("tool"); it != body->end() && it->is_string()) name = it->get<std::string>();
        if (auto it = body->find("args"); it != body->end()) args = *it;
    }
    auto result = dispatch_bridge_tool(state, app, name, args);
    if (result) reply_json(fd, *result);
    else reply_error(fd, "400 Bad Request", result.error());
}

void serve_quotas(BridgeState& state, int fd) {
    auto board = read_quota_board(state);
    if (board) reply_json(fd, *board);
    else reply_error(fd, "500 Internal Server Error", kQuotaUnavailable);
}

void serve_static(const BridgeState& state, int fd, std::string_view path) {
    std::string name;
    if (path == "/" || path == "/obs" || path == "/obs/") {
        name = "index.html";
    } else {
        const std::size_t first = path.find_first_not_of('/');
        name = first == std::string_view::npos ? "" : std::string(path.substr(first));
    }
    if (name.empty() || name.find("..") != std::string::npos || name.find_first_of("\\:") != std::string::npos)
        return reply_not_found(fd);
    const PageLookup lookup = state.page_lookup();
    auto bytes = lookup ? lookup(name) : std::nullopt;
    if (!bytes) return reply_not_found(fd);
    write_http_response(fd, "200 OK", static_content_type(name), *bytes);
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

// Reads, checks and answers one request. True for an allowed request for the event stream,
// which is left unanswered for the stream hub.
bool serve_request(shell::App& app, BridgeState& state, int fd) {
    // The send limit also covers plain replies: a client that never reads a large page file
    // must not hold its worker for good.
    if (!set_socket_timeouts(fd, state.timings.receive_timeout, state.timings.send_timeout)) return false;
    const RequestTimeLimits limits{state.timings.receive_timeout,
                                   state.monotonic_now() + state.timings.request_timeout, state.monotonic_now};
    auto request = read_http_request(fd, limits);
    if (!request) return false;
    if (!request_allowed(*request, state)) {
        reply_forbidden(fd);
        return false;
    }
    const std::string& method = request->method;
    const std::string& path = request->path;
    if (method == "GET" && path == "/events") return true;
    if (method == "POST" && path == "/api/mcp") serve_tool_call(app, state, fd, *request);
    else if (method == "GET" && path == "/api/state") reply_json(fd, read_bridge_state(state));
    else if (method == "GET" && path == "/api/quotas") serve_quotas(state, fd);
    else if (method == "GET") serve_static(state, fd, path);
    else reply_not_found(fd);
    return false;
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

void handle_bridge_connection(shell::App& app, BridgeState& state, common::UniqueFd connection) {
    if (serve_request(app, state, connection.get())) return state.stream_hub().add(std::move(connection));
    // The reply's end reaches the client before the socket goes.
    ::shutdown(connection.get(), SHUT_WR);
}

}  // namespace mizzlet::bridge
