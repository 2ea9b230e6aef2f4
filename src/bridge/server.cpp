#include "bridge/server.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bridge/connection_loop.hpp"
#include "common/bridge_port.hpp"
#include "common/files.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "common/unique_fd.hpp"

namespace mizzlet::bridge {

namespace {

using common::errno_text;
using common::UniqueFd;

void report(const std::string& line) { std::fprintf(stderr, "[mizzlet] %s\n", line.c_str()); }

std::optional<std::uint16_t> port_from_env() {
    const char* raw = std::getenv("MIZZLET_PORT");
    if (raw == nullptr || !common::is_valid_utf8(raw)) return std::nullopt;
    return common::parse_bridge_port(common::trim_unicode(raw));
}

UniqueFd listen_on(std::uint16_t port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return UniqueFd();
    int on = 1;
    // Lets a restarted instance take its port back while old connections linger in TIME_WAIT;
    // a port that another listener holds still refuses.
    (void)::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return UniqueFd();
    // A burst of clients (an OBS scene with many sources, a benchmark) waits in the backlog
    // instead of being turned away by the kernel.
    if (::listen(fd.get(), SOMAXCONN) != 0) return UniqueFd();
    // Replies leave as one write each: nothing is gained by holding back a small last segment,
    // and event-stream frames must not wait for the previous one's acknowledgement. Accepted
    // sockets take this over from the listener.
    (void)::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // A connection is handed over once its first bytes are in: the request is then read at once,
    // with no turn of the event loop spent waiting for it, and a client that connects and says
    // nothing costs the program nothing for that long.
    const int defer_seconds = 10;
    (void)::setsockopt(fd.get(), IPPROTO_TCP, TCP_DEFER_ACCEPT, &defer_seconds, sizeof defer_seconds);
    return fd;
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Creates the folder with its parents; the bridge folder itself is the owner's only, since its
// files carry the bearer token and the OBS key.
std::expected<void, std::string> make_private_dir(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir.parent_path(), ec);
    if (ec) return std::unexpected(ec.message());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(errno_text(errno));
    if (::chmod(dir.c_str(), 0700) != 0) return std::unexpected(errno_text(errno));
    return {};
}

// Writes a fresh key beside "obs.key" and links it into place without replacing a key that
// another instance wrote first.
std::expected<void, std::string> create_obs_key(const std::filesystem::path& dir) {
    auto key = random_uuid_hex();
    if (!key) return std::unexpected(key.error());
    auto suffix = random_uuid_hex();
    if (!suffix) return std::unexpected(suffix.error());
    const std::filesystem::path temp = dir / (".obs.key." + *suffix + ".tmp");
    const std::filesystem::path target = dir / "obs.key";
    {
        UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!fd) return std::unexpected(errno_text(errno));
        std::string_view bytes = *key;
        while (!bytes.empty()) {
            ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                int err = errno;
                ::unlink(temp.c_str());
                return std::unexpected(errno_text(err));
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        if (::fsync(fd.get()) != 0) {
            int err = errno;
            ::unlink(temp.c_str());
            return std::unexpected(errno_text(err));
        }
    }
    const bool linked = ::link(temp.c_str(), target.c_str()) == 0;
    const int err = errno;
    ::unlink(temp.c_str());
    if (!linked && err != EEXIST) return std::unexpected(errno_text(err));
    return {};
}

std::expected<std::string, std::string> load_obs_key(const std::filesystem::path& dir) {
    const std::filesystem::path path = dir / "obs.key";
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (auto created = create_obs_key(dir); !created) return std::unexpected(created.error());
    }
    // A key is 32 bytes; anything longer is invalid, however long the file is.
    auto text = common::read_file(path, 64);
    if (!text) return std::unexpected(text.error() == "file too large" ? "invalid OBS key" : text.error());
    if (!common::is_valid_utf8(*text)) return std::unexpected("stream did not contain valid UTF-8");
    if (text->size() != 32 || !std::all_of(text->begin(), text->end(), is_hex_digit))
        return std::unexpected("invalid OBS key");
    return *text;
}

std::expected<BridgeCredentials, std::string> prepare_credentials(std::uint16_t port) {
    auto dir = common::bridge_dir();
    if (!dir) return std::unexpected(dir.error());
    if (auto made = make_private_dir(*dir); !made) return std::unexpected(made.error());
    auto obs_key = load_obs_key(*dir);
    if (!obs_key) return std::unexpected(obs_key.error());
    auto token = random_uuid_hex();
    if (!token) return std::unexpected(token.error());
    const McpEndpoint endpoint{port, *token};
    const std::string json_text = endpoint_json(endpoint);
    const std::string curl_text = endpoint_curl(endpoint);
    for (const std::string& base : {"mcp-" + std::to_string(port), std::string("mcp")}) {
        for (auto [extension, text] : {std::pair{".json", &json_text}, std::pair{".curl", &curl_text}}) {
            auto written = common::write_file_replacing(*dir / (base + extension), *text, 0600);
            if (!written) return std::unexpected(written.error());
        }
    }
    return BridgeCredentials{std::move(*obs_key), std::move(*token)};
}

// Sockets the bridge may hold at once: the descriptor limit less what the rest of the program
// keeps open (windows, the web processes' pipes, files and databases being read).
std::size_t socket_budget() {
    constexpr rlim_t kReserve = 256;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return kReserve;
    if (limit.rlim_cur == RLIM_INFINITY) return std::size_t{1} << 20;
    return static_cast<std::size_t>(limit.rlim_cur > 2 * kReserve ? limit.rlim_cur - kReserve : limit.rlim_cur / 2);
}

}  // namespace

std::vector<std::uint16_t> bridge_port_candidates() {
    if (auto port = port_from_env()) return {*port};
    std::vector<std::uint16_t> ports;
    for (unsigned port = common::kBridgeFirstPort; port <= common::kBridgeLastPort; ++port)
        ports.push_back(static_cast<std::uint16_t>(port));
    return ports;
}

std::string endpoint_json(const McpEndpoint& endpoint) {
    return "{\"port\":" + std::to_string(endpoint.port) + ",\"token\":" + nlohmann::json(endpoint.token).dump() + "}";
}

std::string endpoint_curl(const McpEndpoint& endpoint) {
    const std::string port = std::to_string(endpoint.port);
    return "noproxy = \"*\"\n"
           "url = \"http://127.0.0.1:" +
           port +
           "/api/mcp\"\n"
           "header = \"Authorization: Bearer " +
           endpoint.token + "\"\n";
}

std::expected<std::string, std::string> random_uuid_hex() {
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(errno_text(errno));
        got += static_cast<std::size_t>(n);
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(32);
    for (unsigned char b : bytes) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0x0F]);
    }
    return out;
}

// Each event-stream subscriber holds a socket; the usual soft limit of 1024 descriptors would
// run out long before the stream limit does, so the soft limit goes up to the hard one.
static void raise_descriptor_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    (void)::setrlimit(RLIMIT_NOFILE, &limit);
}

void start_bridge_server(shell::App& app, std::shared_ptr<BridgeState> state) {
    // A bridge already runs for this state: binding again would move the recorded port away
    // from the live listener and rewrite the endpoint files with a token nobody accepts.
    if (state->credentials()) return;
    raise_descriptor_limit();
    UniqueFd listener;
    std::uint16_t port = 0;
    for (std::uint16_t candidate : bridge_port_candidates()) {
        listener = listen_on(candidate);
        if (listener) {
            port = candidate;
            break;
        }
    }
    if (!listener) {
        report("OBS/MCP HTTP 服务启动失败：本地端口均被占用");
        return;
    }
    state->port.store(port);

    auto credentials = prepare_credentials(port);
    if (!credentials) {
        report("无法初始化桥接凭据: " + credentials.error());
        return;
    }
    if (!state->set_credentials(std::move(*credentials))) return;
    report("OBS 透明源 & MCP 桥接已启动: http://127.0.0.1:" + std::to_string(port) + "/obs");

    if (state->limits.max_sockets == 0) state->limits.max_sockets = socket_budget();
    try {
        std::thread(serve_bridge_connections, std::ref(app), std::move(state), std::move(listener)).detach();
    } catch (const std::system_error& e) {
        report(std::string("无法启动桥接线程: ") + e.what());
    }
}

}  // namespace mizzlet::bridge
