#include "mcp/bridge_client.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/bridge_port.hpp"
#include "common/files.hpp"
#include "common/json.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "common/unique_fd.hpp"
#include "mcp/peer_owner.hpp"

namespace mizzlet::mcp {

using nlohmann::json;

namespace {

constexpr char kNoBridge[] = "Launch Mizzlet to initialize its local bridge";

// Endpoint files are a few dozen bytes; anything far larger is not one.
constexpr std::size_t kMaxEndpointFileBytes = 64 * 1024;

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

int to_poll_ms(std::chrono::milliseconds limit) {
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(limit.count(), 1, 1 << 30));
}

timeval to_timeval(std::chrono::milliseconds limit) {
    // A zero timeval would mean "wait for ever".
    auto ms = std::max<std::chrono::milliseconds::rep>(limit.count(), 1);
    return timeval{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
}

// A TCP connection to 127.0.0.1:port, given up when it is refused or not made within `limit`.
std::optional<common::UniqueFd> connect_loopback(std::uint16_t port, std::chrono::milliseconds limit) {
    common::UniqueFd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!sock) return std::nullopt;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(sock.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS) return std::nullopt;
        pollfd watch{sock.get(), POLLOUT, 0};
        int ready;
        do ready = ::poll(&watch, 1, to_poll_ms(limit));
        while (ready < 0 && errno == EINTR);
        if (ready <= 0) return std::nullopt;
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(sock.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return std::nullopt;
    }
    int flags = ::fcntl(sock.get(), F_GETFL);
    if (flags < 0 || ::fcntl(sock.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return std::nullopt;
    return sock;
}

// The end of the whole call, by the limits' clock.
class CallDeadline {
public:
    explicit CallDeadline(const BridgeTimeLimits& limits) : now_(limits.now), end_(now_() + limits.whole) {}

    // A step's own limit, cut to the time the call has left; zero or less once it has none.
    std::chrono::milliseconds cut(std::chrono::milliseconds step) const {
        return std::min(step, std::chrono::duration_cast<std::chrono::milliseconds>(end_ - now_()));
    }

private:
    std::function<std::chrono::steady_clock::time_point()> now_;
    std::chrono::steady_clock::time_point end_;
};

// The socket's limit for its next send or receive (SO_SNDTIMEO or SO_RCVTIMEO).
void limit_socket(int fd, int option, std::chrono::milliseconds limit) {
    timeval value = to_timeval(limit);
    (void)::setsockopt(fd, SOL_SOCKET, option, &value, sizeof value);
}

// Why a send or a receive stopped short.
enum class WireFault {
    Failed,     // the connection broke (reset or closed by the peer)
    TimedOut,   // the step's own limit ran out
    OutOfTime,  // the whole call's limit ran out
    TooLarge,   // a reply beyond kMaxMcpMessageBytes
};

bool is_time_out(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

std::expected<void, WireFault> send_all(int fd, std::string_view bytes, const CallDeadline& deadline,
                                        std::chrono::milliseconds limit) {
    while (!bytes.empty()) {
        const auto step = deadline.cut(limit);
        if (step.count() <= 0) return std::unexpected(WireFault::OutOfTime);
        limit_socket(fd, SO_SNDTIMEO, step);
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && is_time_out(errno))
            return std::unexpected(deadline.cut(limit).count() <= 0 ? WireFault::OutOfTime : WireFault::TimedOut);
        if (n <= 0) return std::unexpected(WireFault::Failed);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Everything up to the peer's close.
std::expected<std::string, WireFault> receive_to_close(int fd, const CallDeadline& deadline,
                                                       std::chrono::milliseconds limit) {
    std::string received;
    char chunk[16384];
    for (;;) {
        const auto step = deadline.cut(limit);
        if (step.count() <= 0) return std::unexpected(WireFault::OutOfTime);
        limit_socket(fd, SO_RCVTIMEO, step);
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        // The receive limit expiring; the call's own end is told apart.
        if (n < 0 && is_time_out(errno))
            return std::unexpected(deadline.cut(limit).count() <= 0 ? WireFault::OutOfTime : WireFault::TimedOut);
        if (n < 0) return std::unexpected(WireFault::Failed);
        if (n == 0) return received;
        if (received.size() + static_cast<std::size_t>(n) > kMaxMcpMessageBytes)
            return std::unexpected(WireFault::TooLarge);
        received.append(chunk, static_cast<std::size_t>(n));
    }
}

}  // namespace

std::expected<std::vector<std::string>, std::string> endpoint_file_names(const char* mizzlet_port) {
    if (mizzlet_port == nullptr || !common::is_valid_utf8(mizzlet_port)) {
        std::vector<std::string> names{"mcp.json"};
        for (unsigned port = kBridgeFirstPort; port <= kBridgeLastPort; ++port)
            names.push_back(fmt::format("mcp-{}.json", port));
        return names;
    }
    auto port = common::parse_bridge_port(common::trim_unicode(mizzlet_port));
    if (!port) return std::unexpected("invalid MIZZLET_PORT");
    return std::vector<std::string>{fmt::format("mcp-{}.json", *port)};
}

std::optional<std::string> uuid_to_simple_hex(std::string_view text) {
    constexpr std::string_view kUrnPrefix = "urn:uuid:";
    if (text.size() == 45 && equals_ignoring_ascii_case(text.substr(0, kUrnPrefix.size()), kUrnPrefix)) {
        text.remove_prefix(kUrnPrefix.size());
    } else if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
        text = text.substr(1, 36);
    }
    const bool hyphenated = text.size() == 36;
    if (!hyphenated && text.size() != 32) return std::nullopt;
    std::string digits;
    digits.reserve(32);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
            if (text[i] != '-') return std::nullopt;
            continue;
        }
        int v = hex_value(text[i]);
        if (v < 0) return std::nullopt;
        digits += "0123456789abcdef"[v];
    }
    return digits;
}

std::optional<BridgeEndpoint> read_endpoint_file(std::string_view text) {
    auto value = common::parse_json_strict(text);  // refuses repeated members
    if (!value || !value->is_object()) return std::nullopt;
    auto port = value->find("port");
    auto token = value->find("token");
    if (port == value->end() || token == value->end()) return std::nullopt;
    if (!port->is_number_integer() || !token->is_string()) return std::nullopt;
    // The strict reader keeps every integer from 0 up as unsigned.
    if (!port->is_number_unsigned() || !common::is_bridge_port(port->get<std::uint64_t>())) return std::nullopt;
    auto simple = uuid_to_simple_hex(token->get_ref<const std::string&>());
    if (!simple) return std::nullopt;
    return BridgeEndpoint{port->get<std::uint16_t>(), std::move(*simple)};
}

std::string bridge_request_body(const std::string& tool, const json& arguments) {
    // Members come out in byte order: "args", then "tool".
    return common::dump_compact(json{{"args", arguments}, {"tool", tool}});
}

std::string bridge_request_bytes(const BridgeEndpoint& endpoint, std::string_view body) {
    return fmt::format(
        "POST /api/mcp HTTP/1.1\r\n"
        "Host: 127.0.0.1:{}\r\n"
        "Authorization: Bearer {}\r\n"
        "Content-Type: application/json\r\n"
        "Content-Length: {}\r\n"
        "Connection: close\r\n"
        "\r\n{}",
        endpoint.port, endpoint.token, body.size(), body);
}

std::expected<json, std::string> read_bridge_reply(std::string_view raw) {
    std::string text = common::to_utf8_lossy(raw);
    auto split = text.find("\r\n\r\n");
    if (split == std::string::npos) return std::unexpected("malformed HTTP response");
    auto body = common::parse_json_strict(common::trim_unicode(std::string_view(text).substr(split + 4)));
    if (!body) return std::unexpected("invalid JSON response from bridge: " + body.error().describe());
    std::string_view head = std::string_view(text).substr(0, split);
    std::string_view status_line = head.substr(0, head.find('\n'));
    if (status_line.starts_with("HTTP/1.1 200 ")) return std::move(*body);
    if (body->is_object()) {
        auto error = body->find("error");
        if (error != body->end() && error->is_string()) return std::unexpected(error->get<std::string>());
    }
    return std::unexpected("bridge tool error");
}

std::expected<json, std::string> call_bridge_tool(const std::string& tool, const json& arguments,
                                                  const BridgeTimeLimits& limits, const BridgeOwner& owner) {
    auto folder = common::bridge_dir();
    if (!folder) return std::unexpected(folder.error());
    auto names = endpoint_file_names(std::getenv("MIZZLET_PORT"));
    if (!names) return std::unexpected(names.error());
    const std::string body = bridge_request_body(tool, arguments);
    if (body.size() > common::kBridgeMaxRequestBody)
        return std::unexpected(fmt::format("request too large for the Mizzlet bridge: {} bytes, at most {}",
                                           body.size(), common::kBridgeMaxRequestBody));

    const uid_t user = owner.user.value_or(::geteuid());
    const CallDeadline deadline(limits);
    std::optional<common::UniqueFd> connection;
    BridgeEndpoint endpoint;
    std::vector<std::string> passed_over;  // ports whose listener is not (known to be) ours
    for (const auto& name : *names) {
        const auto connect_limit = deadline.cut(limits.connect);
        if (connect_limit.count() <= 0) break;
        auto text = common::read_file(*folder / name, kMaxEndpointFileBytes);
        if (!text) continue;
        auto candidate = read_endpoint_file(*text);
        if (!candidate) continue;
        connection = connect_loopback(candidate->port, connect_limit);
        if (!connection) continue;
        // An endpoint file outlives its bridge, and another user's program may take the port
        // since: the token and the call go only to a socket of our own user. The connection
        // made is the one checked, so the listener cannot change between check and send.
        auto peer = peer_owner(connection->get(), owner.proc_net);
        if (!peer || *peer != user) {
            passed_over.push_back(
                peer ? fmt::format("port {} is held by another user", candidate->port)
                     : fmt::format("the owner of port {} is unknown: {}", candidate->port, peer.error()));
            connection.reset();
            continue;
        }
        endpoint = std::move(*candidate);
        break;  // later candidates are not tried, whatever happens next
    }
    if (!connection) {
        if (passed_over.empty()) return std::unexpected(kNoBridge);
        return std::unexpected(fmt::format("{} ({})", kNoBridge, fmt::join(passed_over, "; ")));
    }

    int fd = connection->get();
    const std::string request = bridge_request_bytes(endpoint, body);
    const std::string_view bytes = request;
    const auto head_end = bytes.size() - body.size();
    const auto out_of_time = [&] {
        return fmt::format("no complete response from Mizzlet bridge on port {} within {} ms", endpoint.port,
                           limits.whole.count());
    };
    auto sent = send_all(fd, bytes.substr(0, head_end), deadline, limits.send);
    if (sent) sent = send_all(fd, bytes.substr(head_end), deadline, limits.send);
    if (!sent && sent.error() == WireFault::OutOfTime) return std::unexpected(out_of_time());
    if (!sent && sent.error() == WireFault::TimedOut)
        return std::unexpected(fmt::format("timed out sending to Mizzlet bridge on port {}: nothing taken for {} ms",
                                           endpoint.port, limits.send.count()));
    if (!sent)
        return std::unexpected(
            fmt::format("Mizzlet bridge on port {} closed the connection while the request was sent", endpoint.port));

    auto received = receive_to_close(fd, deadline, limits.receive);
    if (!received && received.error() == WireFault::TooLarge)
        return std::unexpected(fmt::format("response from Mizzlet bridge on port {} too large", endpoint.port));
    if (!received && received.error() == WireFault::OutOfTime) return std::unexpected(out_of_time());
    if (!received && received.error() == WireFault::TimedOut)
        return std::unexpected(
            fmt::format("timed out waiting for Mizzlet bridge on port {}: nothing received for {} ms", endpoint.port,
                        limits.receive.count()));
    if (!received || received->empty())
        return std::unexpected(
            fmt::format("Mizzlet bridge on port {} closed the connection without a response", endpoint.port));
    return read_bridge_reply(*received);
}

}  // namespace mizzlet::mcp
