#include "bridge/connection.hpp"

#include "bridge/http.hpp"
#include "bridge/tools.hpp"
#include "common/json.hpp"
#include "config/page_set.hpp"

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

void serve_static(shell::App& app, int fd, std::string_view path) {
    std::string name;
    if (path == "/" || path == "/obs" || path == "/obs/") {
        name = "index.html";
    } else {
        const std::size_t first = path.find_first_not_of('/');
        name = first == std::string_view::npos ? "" : std::string(path.substr(first));
    }
    if (name.empty() || name.find("..") != std::string::npos || name.find_first_of("\\:") != std::string::npos)
        return reply_not_found(fd);
    auto bytes = resolve_embedded_asset(app, name);
    if (!bytes) return reply_not_found(fd);
    write_http_response(fd, "200 OK", static_content_type(name), *bytes);
}

std::string sse_frame(std::string_view text) {
    std::string frame;
    frame.reserve(text.size() + 8);
    frame.append("data: ").append(text).append("\n\n");
    return frame;
}

// Counts the stream for whoever waits on open_streams.
struct OpenStream {
    explicit OpenStream(BridgeState& s) : state(s) { state.open_streams.fetch_add(1); }
    ~OpenStream() {
        state.open_streams.fetch_sub(1);
        state.open_streams.notify_all();
    }
    BridgeState& state;
};

void serve_event_stream(BridgeState& state, int fd) {
    OpenStream counted(state);
    Subscription subscription = subscribe(state);
    constexpr std::string_view kHead =
        "HTTP/1.1 200 OK\r\n"
        "Content-Type: text/event-stream; charset=utf-8\r\n"
        "Cache-Control: no-cache\r\n"
        "Connection: keep-alive\r\n"
        "\r\n";
    if (!socket_write_all(fd, kHead)) return;
    json first{{"payload", std::move(subscription.snapshot)}, {"type", "snapshot"}};
    if (!socket_write_all(fd, sse_frame(common::dump_compact(first)))) return;
    std::string text;
    for (;;) {
        switch (subscription.receiver.next(text, state.timings.keepalive_interval)) {
            case StreamQueue::Wait::Message:
                if (!socket_write_all(fd, sse_frame(text))) return;
                break;
            case StreamQueue::Wait::TimedOut:
                if (!socket_write_all(fd, ": keepalive\n\n")) return;
                break;
            case StreamQueue::Wait::Closed:
                return;
        }
    }
}

}  // namespace

std::optional<std::string> resolve_embedded_asset(shell::App& app, std::string_view name) {
    const config::EmbeddedPageSet* pages = app.context().pages;
    auto page = config::serve_page(pages ? *pages : config::embedded_pages(), name);
    if (!page) return std::nullopt;
    return std::move(page->bytes);
}

std::string_view static_content_type(std::string_view name) {
    if (name.ends_with(".html")) return "text/html; charset=utf-8";
    if (name.ends_with(".js") || name.ends_with(".mjs")) return "application/javascript; charset=utf-8";
    if (name.ends_with(".css")) return "text/css; charset=utf-8";
    if (name.ends_with(".png")) return "image/png";
    if (name.ends_with(".webp")) return "image/webp";
    if (name.ends_with(".json")) return "application/json; charset=utf-8";
    return "application/octet-stream";
}

void handle_bridge_connection(shell::App& app, BridgeState& state, int fd) {
    // The send limit also covers plain replies: a client that never reads a large page file
    // must not hold its thread for good.
    if (!set_socket_timeouts(fd, state.timings.receive_timeout, state.timings.send_timeout)) return;
    auto request = read_http_request(fd);
    if (!request) return;

    auto credentials = state.credentials();
    if (!credentials) return reply_forbidden(fd);
    const std::string port = std::to_string(state.port.load());
    if (request->host != "127.0.0.1:" + port) return reply_forbidden(fd);
    if (request->origin && *request->origin != "http://127.0.0.1:" + port) return reply_forbidden(fd);
    if (!access_allowed(*request, *credentials)) return reply_forbidden(fd);

    const std::string& method = request->method;
    const std::string& path = request->path;
    if (method == "POST" && path == "/api/mcp") return serve_tool_call(app, state, fd, *request);
    if (method == "GET" && path == "/events") return serve_event_stream(state, fd);
    if (method == "GET" && path == "/api/state") return reply_json(fd, read_bridge_state(state));
    if (method == "GET" && path == "/api/quotas") return serve_quotas(state, fd);
    if (method == "GET") return serve_static(app, fd, path);
    reply_not_found(fd);
}

}  // namespace mizzlet::bridge
