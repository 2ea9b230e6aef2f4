// The bridge started as the program starts it: a temporary home, a real loopback port, curl
// with the endpoint files, raw sockets elsewhere.
#include "common/paths.hpp"
#include "bridge/server.hpp"

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <regex>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "bridge/input_relay.hpp"
#include "bridge/stream_hub.hpp"
#include "config/page_set.hpp"
#include "harness.hpp"
#include "support/fake_app.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

using namespace mizzlet;
using namespace mizzlet::bridge_test;
using nlohmann::json;
using test_support::FakeApp;
using test_support::ScopedEnv;
using test_support::TempDir;

namespace {

// Started servers live as long as the process, so the handle they keep must too.
FakeApp& lasting_app() {
    static FakeApp* app = new FakeApp();
    return *app;
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

unsigned mode_of(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

struct Started {
    std::shared_ptr<bridge::BridgeState> state;
    std::uint16_t port;
    std::string log;  // what the start wrote to standard error
};

// Starts a bridge on a free port with the home folder `home`, the embedded pages and the
// limits `configure` sets.
Started start_on_free_port(const std::filesystem::path& home,
                           const std::function<void(bridge::BridgeState&)>& configure = {}) {
    ScopedEnv home_env("HOME", home.c_str());
    ScopedEnv no_config("XDG_CONFIG_HOME", nullptr);
    const std::uint16_t port = free_port();
    ScopedEnv port_env("MIZZLET_PORT", (" " + std::to_string(port) + " ").c_str());
    auto state = bridge::make_bridge_state();
    state->set_page_lookup(embedded_page_lookup());
    if (configure) configure(*state);
    ::testing::internal::CaptureStderr();
    bridge::start_bridge_server(lasting_app(), state);
    return Started{state, port, ::testing::internal::GetCapturedStderr()};
}

std::string token_from_curl(const std::filesystem::path& file) {
    std::smatch m;
    std::string text = read_text(file);
    return std::regex_search(text, m, std::regex("Bearer ([0-9a-f]{32})")) ? m[1].str() : "";
}

TEST(BridgeServer, WritesTheEndpointFilesAndServesWithTheirToken) {
    TempDir home;
    Started s = start_on_free_port(home.path());
    const std::string port = std::to_string(s.port);
    EXPECT_EQ(s.log, "[mizzlet] OBS 透明源 & MCP 桥接已启动: http://127.0.0.1:" + port + "/obs\n");
    ASSERT_TRUE(s.state->credentials());
    EXPECT_EQ(s.state->port.load(), s.port);

    const auto dir = home.path() / ".config/mizzlet/bridge";
    EXPECT_EQ(mode_of(dir), 0700u);
    const std::string key = read_text(dir / "obs.key");
    EXPECT_TRUE(std::regex_match(key, std::regex("[0-9a-f]{32}")));
    EXPECT_EQ(key, s.state->credentials()->obs_key);
    const std::string token = s.state->credentials()->token;
    EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}")));

    const std::string endpoint = "{\"port\":" + port + ",\"token\":\"" + token + "\"}";
    const std::string curl = "noproxy = \"*\"\nurl = \"http://127.0.0.1:" + port +
                             "/api/mcp\"\nheader = \"Authorization: Bearer " + token + "\"\n";
    for (const std::string& base : {"mcp-" + port, std::string("mcp")}) {
        EXPECT_EQ(read_text(dir / (base + ".json")), endpoint) << base;
        EXPECT_EQ(read_text(dir / (base + ".curl")), curl) << base;
        EXPECT_EQ(mode_of(dir / (base + ".json")), 0600u);
        EXPECT_EQ(mode_of(dir / (base + ".curl")), 0600u);
    }
    EXPECT_EQ(mode_of(dir / "obs.key"), 0600u);

    // A tool call exactly as the curl file describes it.
    auto reply = test_support::run_process(
        {"/usr/bin/curl", "-sS", "-K", (dir / "mcp.curl").string(), "-w", "\n%{http_code}", "--data-binary", "@-"},
        R"({"tool":"get_pet_state"})");
    EXPECT_EQ(reply.out, default_snapshot_text() + "\n200") << reply.err;

    // The state route with the token from the same file; and refused without it.
    RequestForm form;
    form.host = "127.0.0.1:" + port;
    form.authorization = "Bearer " + token_from_curl(dir / "mcp.curl");
    auto ok = parse_response(talk_tcp(s.port, build_request(form)));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status_line, "HTTP/1.1 200 OK");
    EXPECT_EQ(ok->body, default_snapshot_text());

    std::vector<RequestForm> refused(4, form);
    refused[0].authorization = "Bearer " + std::string(32, 'f');
    refused[1].authorization.reset();
    refused[2].host = "localhost:" + port;
    refused[3].origin = "http://localhost:" + port;
    for (const auto& bad : refused) {
        auto r = parse_response(talk_tcp(s.port, build_request(bad)));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status_line, "HTTP/1.1 403 Forbidden");
        EXPECT_EQ(r->body, R"({"error":"forbidden"})");
    }

    // The OBS page.
    RequestForm obs;
    obs.host = form.host;
    obs.authorization.reset();
    obs.target = "/obs";
    auto page = parse_response(talk_tcp(s.port, build_request(obs)));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(page->body, config::lookup_page(config::embedded_pages(), "/index.html").value_or("?"));
}

TEST(BridgeServer, TheEventStreamSendsTheSnapshotFirstThenEveryChange) {
    TempDir home;
    Started s = start_on_free_port(home.path());
    ASSERT_TRUE(s.state->credentials());
    int fd = connect_loopback(s.port);
    ASSERT_GE(fd, 0);
    RequestForm form;
    form.host = "127.0.0.1:" + std::to_string(s.port);
    form.authorization.reset();
    form.target = "/events?key=" + s.state->credentials()->obs_key;
    send_bytes(fd, build_request(form));
    StreamReader reader(fd);
    ASSERT_TRUE(reader.head());
    auto first = reader.message();
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)["type"], "snapshot");
    EXPECT_EQ((*first)["payload"], json::parse(default_snapshot_text()));
    // The subscription exists once the snapshot went out.
    ASSERT_EQ(s.state->subscriber_count(), 1u);

    FakeApp& app = lasting_app();
    bridge::bridge_push_pointer(*s.state, 10, 20);
    bridge::bridge_push_input(*s.state, {"mousedown", "", "left"}, std::nullopt);
    bridge::set_privacy_shield_state(*s.state, app, true, false);
    bridge::set_ai_statuses(*s.state, json::array({json{{"id", "codex"}, {"state", "working"}}}));

    const std::vector<json> expected = {
        json::parse(R"({"payload":{"x":10.0,"y":20.0},"type":"pointer"})"),
        json::parse(R"({"payload":{"button":"left","kind":"mousedown","label":""},"type":"input"})"),
        json::parse(R"({"active":true,"type":"shield"})"),
        json::parse(R"({"payload":[{"id":"codex","state":"working"}],"type":"ai"})")};
    for (const json& want : expected) EXPECT_EQ(reader.message(), want);
    ::close(fd);
}

std::size_t thread_count() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// An event stream opened on the running bridge, read up to its snapshot.
struct OpenedStream {
    int fd;
    StreamReader reader;
};
OpenedStream open_stream(const Started& s) {
    int fd = connect_loopback(s.port);
    RequestForm form;
    form.host = "127.0.0.1:" + std::to_string(s.port);
    form.authorization.reset();
    form.target = "/events?key=" + s.state->credentials()->obs_key;
    send_bytes(fd, build_request(form));
    OpenedStream stream{fd, StreamReader(fd)};
    EXPECT_TRUE(stream.reader.head());
    EXPECT_EQ(stream.reader.message().value_or(json())["type"], "snapshot");
    return stream;
}

TEST(BridgeServer, StreamsShareOneThreadAndLeaveAsSoonAsTheirClientHangsUp) {
    TempDir home;
    Started s = start_on_free_port(home.path(), [](bridge::BridgeState& state) {
        state.limits.workers = 2;
        state.timings.keepalive_interval = std::chrono::hours(1);  // nothing written to notice a hang-up by
    });
    ASSERT_TRUE(s.state->credentials());
    constexpr std::size_t kStreams = 50;
    std::vector<OpenedStream> streams;
    streams.push_back(open_stream(s));
    const std::size_t threads = thread_count();  // the stream thread now runs
    while (streams.size() < kStreams) streams.push_back(open_stream(s));
    EXPECT_EQ(thread_count(), threads);
    EXPECT_EQ(s.state->open_streams.load(), kStreams);

    bridge::bridge_push_pointer(*s.state, 1, 2);
    for (auto& stream : streams) EXPECT_EQ(stream.reader.message().value_or(json())["type"], "pointer");

    for (auto& stream : streams) ::close(stream.fd);
    EXPECT_TRUE(test_support::wait_for([&] { return s.state->open_streams.load() == 0; }));
    EXPECT_EQ(s.state->subscriber_count(), 0u);
    EXPECT_EQ(s.state->refused_connections.load(), 0u);
}

// A request for the running bridge: the route, with the token.
std::string request_for(const Started& s, std::string_view target) {
    RequestForm form;
    form.host = "127.0.0.1:" + std::to_string(s.port);
    form.authorization = "Bearer " + s.state->credentials()->token;
    form.target = std::string(target);
    return build_request(form);
}

const std::string kQuotaBoard = R"({"items":[],"ok":true})";

std::expected<json, std::string> quota_board() { return json::parse(kQuotaBoard); }

// The status line and body of a reply read to its end.
std::pair<std::string, std::string> status_and_body(int fd) {
    auto reply = parse_response(read_to_end(fd));
    ::close(fd);
    return reply ? std::pair{reply->status_line, reply->body} : std::pair{std::string("no reply"), std::string()};
}

// The quota provider waits here until the test opens the gate, holding a worker all that time.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int entered = 0;
    bool open = false;

    void pass() {
        std::unique_lock lock(mutex);
        ++entered;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
    }
    bool await_entered(int n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return entered >= n; });
    }
    void let_through() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

TEST(BridgeServer, ABurstBeyondTheWorkersAndTheConnectionsInHandIsAllAnswered) {
    TempDir home;
    auto gate = std::make_shared<Gate>();
    Started s = start_on_free_port(home.path(), [gate](bridge::BridgeState& state) {
        state.limits.workers = 1;
        state.limits.max_connections = 4;
        state.set_quota_provider([gate] {
            gate->pass();
            return quota_board();
        });
    });
    ASSERT_TRUE(s.state->credentials());
    // The one worker is held by the first quota request...
    int first = connect_loopback(s.port);
    send_bytes(first, request_for(s, "/api/quotas"));
    ASSERT_TRUE(gate->await_entered(1));
    // ...while a burst fifty times the limit arrives, half of it for a worker too.
    constexpr int kClients = 200;
    std::vector<int> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(connect_loopback(s.port));
        ASSERT_GE(clients.back(), 0);
        send_bytes(clients.back(), request_for(s, i % 2 ? "/api/quotas" : "/api/state"));
    }
    gate->let_through();
    EXPECT_EQ(status_and_body(first), std::pair(std::string("HTTP/1.1 200 OK"), kQuotaBoard));
    for (int i = 0; i < kClients; ++i) {
        EXPECT_EQ(status_and_body(clients[i]),
                  std::pair(std::string("HTTP/1.1 200 OK"), i % 2 ? kQuotaBoard : default_snapshot_text()))
            << "client " << i;
    }
    EXPECT_EQ(s.state->refused_connections.load(), 0u);
}

// Whether the server still holds the connection: nothing to read yet, and not closed.
bool still_open(int fd) {
    char byte;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

// A client that sent half a request head and then nothing, on a driven clock.
struct SlowCase {
    const char* name;
    std::chrono::milliseconds receive_timeout;  // each wait for more input
    std::chrono::milliseconds request_timeout;  // the whole request
    std::int64_t closed_at_ms;
};
void PrintTo(const SlowCase& c, std::ostream* os) { *os << c.name; }

class SlowClient : public ::testing::TestWithParam<SlowCase> {};

TEST_P(SlowClient, HoldsNoWorkerAndIsClosedAtItsTimeLimit) {
    const SlowCase& c = GetParam();
    TempDir home;
    auto now_ms = std::make_shared<std::atomic<std::int64_t>>(0);
    Started s = start_on_free_port(home.path(), [&c, now_ms](bridge::BridgeState& state) {
        state.limits.workers = 1;
        state.timings.receive_timeout = c.receive_timeout;
        state.timings.request_timeout = c.request_timeout;
        state.monotonic_now = [now_ms] { return bridge::MonoTime(std::chrono::milliseconds(now_ms->load())); };
        state.set_quota_provider(quota_board);
    });
    ASSERT_TRUE(s.state->credentials());
    const std::string request = request_for(s, "/api/state");
    int slow = connect_loopback(s.port);
    send_bytes(slow, request.substr(0, 20));

    // Requests that need the one worker are answered while the slow client is still held.
    for (int i = 0; i < 3; ++i) {
        auto reply = parse_response(talk_tcp(s.port, request_for(s, "/api/quotas")));
        EXPECT_EQ(reply.value_or(Response{}).body, kQuotaBoard);
    }
    EXPECT_TRUE(still_open(slow));

    // Each poke is another client, answered, which also makes the server look at its clock; the
    // second poke is taken only after the first one's turn has ended.
    auto poke_twice = [&] {
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(parse_response(talk_tcp(s.port, request)).value_or(Response{}).body, default_snapshot_text());
    };
    now_ms->store(c.closed_at_ms - 1);
    poke_twice();
    EXPECT_TRUE(still_open(slow));
    now_ms->store(c.closed_at_ms);
    poke_twice();
    EXPECT_EQ(read_to_end(slow), "");  // closed without a reply
    ::close(slow);
}

INSTANTIATE_TEST_SUITE_P(Cases, SlowClient,
                         ::testing::Values(SlowCase{"waiting_for_more_input", std::chrono::seconds(3),
                                                    std::chrono::seconds(10), 3000},
                                           SlowCase{"past_the_whole_request_deadline", std::chrono::hours(1),
                                                    std::chrono::seconds(10), 10000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BridgeServer, AThousandSubscribersAtOnceAllGetTheirSnapshotFromOneThread) {
    TempDir home;
    Started s = start_on_free_port(home.path(), [](bridge::BridgeState& state) { state.limits.workers = 2; });
    ASSERT_TRUE(s.state->credentials());
    std::vector<OpenedStream> streams;
    streams.push_back(open_stream(s));
    const std::size_t threads = thread_count();  // the stream thread now runs

    // Every client connects and asks before any is read.
    constexpr std::size_t kSubscribers = 1000;
    RequestForm form;
    form.host = "127.0.0.1:" + std::to_string(s.port);
    form.authorization.reset();
    form.target = "/events?key=" + s.state->credentials()->obs_key;
    const std::string request = build_request(form);
    std::vector<int> fds;
    for (std::size_t i = 0; i < kSubscribers; ++i) {
        fds.push_back(connect_loopback(s.port));
        ASSERT_GE(fds.back(), 0);
        send_bytes(fds.back(), request);
    }
    std::size_t served = 0;
    for (int fd : fds) {
        StreamReader reader(fd);
        if (reader.head() && reader.message().value_or(json())["type"] == "snapshot") ++served;
    }
    EXPECT_EQ(served, kSubscribers);
    EXPECT_EQ(s.state->refused_connections.load(), 0u);
    EXPECT_EQ(thread_count(), threads);

    for (int fd : fds) ::close(fd);
    ::close(streams.front().fd);
    EXPECT_TRUE(test_support::wait_for([&] { return s.state->open_streams.load() == 0; }));
}

TEST(BridgeServer, ConnectionsPastTheSocketLimitAreClosedAtOnceAndCounted) {
    TempDir home;
    Started s = start_on_free_port(home.path(), [](bridge::BridgeState& state) { state.limits.max_sockets = 1; });
    ASSERT_TRUE(s.state->credentials());
    const std::string request = request_for(s, "/api/state");

    // The first client holds the one socket with half a request...
    int first = connect_loopback(s.port);
    send_bytes(first, request.substr(0, 20));
    // ...so the next is closed unanswered while it waits, without waiting for it.
    EXPECT_EQ(talk_tcp(s.port, request), "");
    EXPECT_EQ(s.state->refused_connections.load(), 1u);
    auto reply = parse_response(talk(first, request.substr(20)));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status_line, "HTTP/1.1 200 OK");
}

TEST(BridgeServer, StreamsBeyondTheLimitAreClosedAtOnceAndCounted) {
    TempDir home;
    Started s = start_on_free_port(home.path(), [](bridge::BridgeState& state) { state.limits.max_streams = 1; });
    ASSERT_TRUE(s.state->credentials());
    OpenedStream kept = open_stream(s);
    RequestForm form;
    form.host = "127.0.0.1:" + std::to_string(s.port);
    form.authorization.reset();
    form.target = "/events?key=" + s.state->credentials()->obs_key;
    EXPECT_EQ(talk_tcp(s.port, build_request(form)), "");
    EXPECT_EQ(s.state->refused_connections.load(), 1u);

    bridge::bridge_push_pointer(*s.state, 3, 4);
    EXPECT_EQ(kept.reader.message().value_or(json())["type"], "pointer");
    ::close(kept.fd);
}

TEST(BridgeServer, ASecondStartKeepsTheObsKeyAndWritesANewToken) {
    TempDir home;
    Started first = start_on_free_port(home.path());
    Started second = start_on_free_port(home.path());
    ASSERT_TRUE(first.state->credentials() && second.state->credentials());
    EXPECT_EQ(first.state->credentials()->obs_key, second.state->credentials()->obs_key);
    EXPECT_NE(first.state->credentials()->token, second.state->credentials()->token);
    const auto dir = home.path() / ".config/mizzlet/bridge";
    EXPECT_EQ(token_from_curl(dir / "mcp.curl"), second.state->credentials()->token);
    EXPECT_EQ(read_text(dir / "mcp.json"), "{\"port\":" + std::to_string(second.port) + ",\"token\":\"" +
                                               second.state->credentials()->token + "\"}");
    EXPECT_EQ(token_from_curl(dir / ("mcp-" + std::to_string(first.port) + ".curl")),
              first.state->credentials()->token);
}

TEST(BridgeServer, StartingTwiceWithOneStateLeavesTheRunningBridgeAlone) {
    TempDir home;
    Started s = start_on_free_port(home.path());
    ASSERT_TRUE(s.state->credentials());
    const auto before = *s.state->credentials();
    const auto endpoint = home.path() / ".config/mizzlet/bridge/mcp.json";
    const std::string endpoint_text = read_text(endpoint);
    ScopedEnv home_env("HOME", home.path().c_str());
    ScopedEnv port_env("MIZZLET_PORT", std::to_string(free_port()).c_str());
    ::testing::internal::CaptureStderr();
    bridge::start_bridge_server(lasting_app(), s.state);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(s.state->credentials()->token, before.token);
    EXPECT_EQ(s.state->port.load(), s.port);
    EXPECT_EQ(read_text(endpoint), endpoint_text);
}

struct KeyCase {
    const char* name;
    std::string content;
    bool accepted;
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class ObsKeyFile : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ObsKeyFile, MustBeExactly32HexadecimalDigits) {
    TempDir home;
    const auto dir = home.path() / ".config/mizzlet/bridge";
    std::filesystem::create_directories(dir);
    { std::ofstream(dir / "obs.key", std::ios::binary) << GetParam().content; }
    Started s = start_on_free_port(home.path());
    if (GetParam().accepted) {
        ASSERT_TRUE(s.state->credentials());
        EXPECT_EQ(s.state->credentials()->obs_key, GetParam().content);
    } else {
        EXPECT_EQ(s.log, "[mizzlet] 无法初始化桥接凭据: invalid OBS key\n");
        EXPECT_FALSE(s.state->credentials());
        EXPECT_FALSE(std::filesystem::exists(dir / "mcp.json"));
        EXPECT_EQ(read_text(dir / "obs.key"), GetParam().content);  // left for the user to mend
        EXPECT_EQ(connect_loopback(s.port), -1);                    // the listener is closed
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ObsKeyFile,
                         ::testing::Values(KeyCase{"upper_case", "0123456789ABCDEF0123456789ABCDEF", true},
                                           KeyCase{"line_end", "0123456789abcdef0123456789abcdef\n", false},
                                           KeyCase{"short", "0123456789abcdef", false},
                                           KeyCase{"not_hex", "0123456789abcdefg123456789abcdef", false},
                                           KeyCase{"huge", std::string(1 << 20, 'a'), false},
                                           KeyCase{"empty", "", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BridgeServer, WithoutAHomeFolderTheCredentialsFail) {
    test_support::NoHome no_home;
    ScopedEnv port_env("MIZZLET_PORT", std::to_string(free_port()).c_str());
    auto state = bridge::make_bridge_state();
    ::testing::internal::CaptureStderr();
    bridge::start_bridge_server(lasting_app(), state);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[mizzlet] 无法初始化桥接凭据: user profile unavailable\n");
    EXPECT_FALSE(state->credentials());
    EXPECT_NE(state->port.load(), bridge::kDefaultBridgePort);  // the bound port stays recorded
}

TEST(BridgeServer, ABusyPortLeavesTheProgramWithoutBridge) {
    TempDir home;
    ScopedEnv home_env("HOME", home.path().c_str());
    const std::uint16_t port = free_port();
    int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    ScopedEnv port_env("MIZZLET_PORT", std::to_string(port).c_str());
    auto state = bridge::make_bridge_state();
    ::testing::internal::CaptureStderr();
    bridge::start_bridge_server(lasting_app(), state);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[mizzlet] OBS/MCP HTTP 服务启动失败：本地端口均被占用\n");
    EXPECT_EQ(state->port.load(), bridge::kDefaultBridgePort);
    EXPECT_FALSE(state->credentials());
    ::close(holder);
}

TEST(BridgePortCandidates, FollowMizzletPortOrFallBackToTheSixDefaults) {
    const std::vector<std::uint16_t> defaults = {27520, 27521, 27522, 27523, 27524, 27525};
    const std::vector<std::pair<const char*, std::vector<std::uint16_t>>> cases = {
        {nullptr, defaults}, {"27600", {27600}},   {" \t27600\n", {27600}}, {"+27600", {27600}},
        {"65535", {65535}},  {"1", {1}},           {"0027600", {27600}},    {"0", defaults},
        {"-1", defaults},    {"65536", defaults},  {"99999999", defaults},  {"abc", defaults},
        {"", defaults},      {"27 600", defaults}, {"++1", defaults},       {"0x10", defaults},
        {"\xff", defaults}};
    for (const auto& [value, expected] : cases) {
        ScopedEnv env("MIZZLET_PORT", value);
        EXPECT_EQ(bridge::bridge_port_candidates(), expected) << (value ? value : "(unset)");
    }
}

TEST(BridgeDir, IsInTheXdgConfigHomeNeverInTheUserProfile) {
    ScopedEnv profile("USERPROFILE", "/profile");
    ScopedEnv home("HOME", "/home/u");
    {
        ScopedEnv config("XDG_CONFIG_HOME", nullptr);
        EXPECT_EQ(common::bridge_dir(), std::filesystem::path("/home/u/.config/mizzlet/bridge"));
    }
    ScopedEnv config("XDG_CONFIG_HOME", "/xdg/config");
    EXPECT_EQ(common::bridge_dir(), std::filesystem::path("/xdg/config/mizzlet/bridge"));
}

}  // namespace
