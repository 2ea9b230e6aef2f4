// The bridge client: endpoint discovery, the request it sends and how it reads the answer,
// against a fake bridge on loopback.
#include "mcp/bridge_client.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/bridge_port.hpp"
#include "common/files.hpp"
#include "common/json.hpp"
#include "fake_bridge.hpp"
#include "support/temp_dir.hpp"

using namespace mizzlet::mcp;
using mizzlet::test_support::bridge_reply;
using mizzlet::test_support::FakeBridge;
using mizzlet::test_support::ScopedEnv;
using mizzlet::test_support::TempDir;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// The error text, or a marker that cannot match one.
template <typename T>
std::string error_of(const std::expected<T, std::string>& outcome) {
    return outcome ? "(succeeded)" : outcome.error();
}

constexpr char kToken[] = "0123456789abcdef0123456789abcdef";
constexpr char kNoBridge[] = "Launch Mizzlet to initialize its local bridge";

std::vector<std::string> default_names() {
    return {"mcp.json",       "mcp-27520.json", "mcp-27521.json", "mcp-27522.json",
            "mcp-27523.json", "mcp-27524.json", "mcp-27525.json"};
}

// A port that refuses connections: bound without listening, and held so that nothing else
// takes it while the test runs.
class RefusingPort {
public:
    RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            std::abort();
        port_ = ntohs(address.sin_port);
    }
    ~RefusingPort() { ::close(fd_); }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    std::uint16_t port() const { return port_; }

private:
    int fd_;
    std::uint16_t port_ = 0;
};

// A temporary home with its bridge folder at the default place (XDG_CONFIG_HOME unset),
// MIZZLET_PORT unset unless given.
class BridgeHome {
public:
    explicit BridgeHome(const char* mizzlet_port = nullptr)
        : home_("HOME", dir_.path().c_str()), config_("XDG_CONFIG_HOME", nullptr), port_("MIZZLET_PORT", mizzlet_port) {
        std::filesystem::create_directories(folder());
    }
    std::filesystem::path folder() const { return dir_.path() / ".config/mizzlet/bridge"; }
    void write(const std::string& name, const std::string& text) const {
        ASSERT_TRUE(mizzlet::common::write_file_replacing(folder() / name, text));
    }
    void endpoint(const std::string& name, std::uint16_t port, const std::string& token = kToken) const {
        write(name, R"({"port":)" + std::to_string(port) + R"(,"token":")" + token + R"("})");
    }

private:
    TempDir dir_;
    ScopedEnv home_, config_, port_;
};

const std::string kOkBody = R"({"ok":true,"shown":{"text":"hi"}})";

// Whether a fake bridge got not one byte, whatever connections it took.
bool received_nothing(FakeBridge& bridge) {
    auto requests = bridge.requests();
    return std::all_of(requests.begin(), requests.end(), [](const std::string& request) { return request.empty(); });
}

}  // namespace

TEST(BridgeClient, EndpointFileNamesFollowMizzletPort) {
    struct Case {
        const char* value;               // nullptr: unset
        std::vector<std::string> names;  // empty: "invalid MIZZLET_PORT"
    } cases[] = {
        {nullptr, default_names()},
        {"\xff\xfe", default_names()},  // not Unicode counts as unset
        {"27525", {"mcp-27525.json"}},
        {"  27525\t", {"mcp-27525.json"}},
        {"\xe3\x80\x80+27525\xc2\xa0", {"mcp-27525.json"}},
        {"1", {"mcp-1.json"}},
        {"00080", {"mcp-80.json"}},
        {"65535", {"mcp-65535.json"}},
        {"0", {}},  // no bridge listens there
        {"", {}},
        {"   ", {}},
        {"-1", {}},
        {"abc", {}},
        {"70000", {}},
        {"65536", {}},
        {"+", {}},
        {"++1", {}},
        {"27 525", {}},
        {"99999999999999999999999", {}},
    };
    for (const auto& c : cases) {
        auto names = endpoint_file_names(c.value);
        if (c.names.empty()) {
            EXPECT_EQ(error_of(names), "invalid MIZZLET_PORT") << c.value;
        } else {
            ASSERT_TRUE(names) << (c.value ? c.value : "unset");
            EXPECT_EQ(*names, c.names);
        }
    }
}

TEST(BridgeClient, TokenFormsBecomeLowerCaseHex) {
    const std::string simple = "67e5504410b1426f9247bb680e5fe0c8";
    struct Case {
        std::string text;
        bool ok;
    } cases[] = {
        {"67e5504410b1426f9247bb680e5fe0c8", true},
        {"67E5504410B1426F9247BB680E5FE0C8", true},
        {"67e55044-10b1-426f-9247-bb680e5fe0c8", true},
        {"{67e55044-10b1-426f-9247-bb680e5fe0c8}", true},
        {"urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8", true},
        {"URN:UUID:67E55044-10B1-426F-9247-BB680E5FE0C8", true},
        {"", false},
        {"67e5504410b1426f9247bb680e5fe0c", false},    // 31 digits
        {"67e5504410b1426f9247bb680e5fe0c8a", false},  // 33 digits
        {"67e5504410b1426f9247bb680e5fe0cg", false},
        {"67e55044-10b1-426f-9247bb680e5fe0c8-", false},  // hyphen misplaced
        {"{67e5504410b1426f9247bb680e5fe0c8}", false},
        {"urn:uuid:67e5504410b1426f9247bb680e5fe0c8", false},
        {" 67e5504410b1426f9247bb680e5fe0c8", false},
    };
    for (const auto& c : cases) {
        auto hex = uuid_to_simple_hex(c.text);
        EXPECT_EQ(hex.has_value(), c.ok) << c.text;
        if (c.ok && hex) {
            EXPECT_EQ(*hex, simple) << c.text;
        }
    }
}

TEST(BridgeClient, EndpointFileReading) {
    struct Case {
        const char* text;
        int port;  // -1: unusable
    } cases[] = {
        {R"({"port":27520,"token":"0123456789abcdef0123456789abcdef"})", 27520},
        {" {\"token\":\"0123456789ABCDEF0123456789ABCDEF\",\n\"port\":1,\"extra\":[1]} \n", 1},
        {R"({"port":0,"token":"0123456789abcdef0123456789abcdef"})", -1},  // no bridge listens there
        {R"({"port":-0,"token":"0123456789abcdef0123456789abcdef"})", -1},
        {R"({"port":65535,"token":"01234567-89ab-cdef-0123-456789abcdef"})", 65535},
        {R"({"port":65536,"token":"0123456789abcdef0123456789abcdef"})", -1},
        {R"({"port":-1,"token":"0123456789abcdef0123456789abcdef"})", -1},
        {R"({"port":27520.0,"token":"0123456789abcdef0123456789abcdef"})", -1},
        {R"({"port":"27520","token":"0123456789abcdef0123456789abcdef"})", -1},
        {R"({"port":27520})", -1},
        {R"({"token":"0123456789abcdef0123456789abcdef"})", -1},
        {R"({"port":27520,"port":27521,"token":"0123456789abcdef0123456789abcdef"})", -1},
        {R"({"port":27520,"token":"0123456789abcdef0123456789abcdef","token":"0123456789abcdef0123456789abcdef"})", -1},
        {R"({"port":27520,"token":"not a uuid"})", -1},
        {R"({"port":27520,"token":12})", -1},
        {R"({"port":27520,"token":"0123456789abcdef0123456789abcdef"}x)", -1},
        {R"([27520,"0123456789abcdef0123456789abcdef"])", -1},
        {"", -1},
    };
    for (const auto& c : cases) {
        auto endpoint = read_endpoint_file(c.text);
        if (c.port < 0) {
            EXPECT_FALSE(endpoint) << c.text;
        } else {
            ASSERT_TRUE(endpoint) << c.text;
            EXPECT_EQ(endpoint->port, c.port);
            EXPECT_EQ(endpoint->token, kToken);
        }
    }
}

TEST(BridgeClient, ReplyIsReadBodyFirstThenStatus) {
    struct Case {
        const char* name;
        std::string raw;
        std::string value;  // compact JSON on success
        std::string error;
    } cases[] = {
        {"200 with the answer", bridge_reply("200 OK", kOkBody), kOkBody, ""},
        {"white space around the body", "HTTP/1.1 200 OK\r\n\r\n \n[1,2]\r\n", "[1,2]", ""},
        {"400 with the tool's error", bridge_reply("400 Bad Request", R"({"error":"unknown tool: x","ok":false})"), "",
         "unknown tool: x"},
        {"403 refusal", bridge_reply("403 Forbidden", R"({"error":"forbidden"})"), "", "forbidden"},
        {"404 without JSON body", bridge_reply("404 Not Found", "Not Found"), "",
         "invalid JSON response from bridge: unexpected character 'N' at line 1 column 1"},
        {"HTTP/1.0 200 is not success", "HTTP/1.0 200 OK\r\n\r\n{\"ok\":true}", "", "bridge tool error"},
        {"error that is not a text", bridge_reply("500 Internal Server Error", R"({"error":1})"), "",
         "bridge tool error"},
        {"status without reason text", "HTTP/1.1 200\r\n\r\n{}", "", "bridge tool error"},
        {"bare line feeds only", "HTTP/1.1 200 OK\n\n{}", "", "malformed HTTP response"},
        {"no head end", "HTTP/1.1 200 OK\r\n", "", "malformed HTTP response"},
        {"empty body", "HTTP/1.1 200 OK\r\n\r\n", "",
         "invalid JSON response from bridge: unexpected end of input at line 1 column 1"},
        {"invalid UTF-8 replaced", std::string("HTTP/1.1 200 OK\r\n\r\n{\"t\":\"a\xff\xe2\x82") + "b\"}",
         "{\"t\":\"a\xef\xbf\xbd\xef\xbf\xbd"
         "b\"}",
         ""},
    };
    for (const auto& c : cases) {
        auto reply = read_bridge_reply(c.raw);
        if (c.error.empty()) {
            ASSERT_TRUE(reply) << c.name << ": " << reply.error();
            EXPECT_EQ(mizzlet::common::dump_compact(*reply), c.value) << c.name;
        } else {
            EXPECT_EQ(error_of(reply), c.error) << c.name;
        }
    }
}

TEST(BridgeClient, SendsTheExactRequestAndReturnsTheAnswer) {
    BridgeHome home;
    FakeBridge bridge(bridge_reply("200 OK", kOkBody));
    home.endpoint("mcp.json", bridge.port(), "{01234567-89AB-CDEF-0123-456789ABCDEF}");
    json arguments{{"text", "你好"}, {"duration_ms", 3000}};

    auto answer = call_bridge_tool("pet_say", arguments);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, json::parse(kOkBody));

    std::string body = R"({"args":{"duration_ms":3000,"text":"你好"},"tool":"pet_say"})";
    std::string expected =
        "POST /api/mcp HTTP/1.1\r\n"
        "Host: 127.0.0.1:" +
        std::to_string(bridge.port()) +
        "\r\n"
        "Authorization: Bearer 0123456789abcdef0123456789abcdef\r\n"
        "Content-Type: application/json\r\n"
        "Content-Length: " +
        std::to_string(body.size()) +
        "\r\n"
        "Connection: close\r\n\r\n" +
        body;
    EXPECT_EQ(bridge.requests(), std::vector<std::string>{expected});
}

TEST(BridgeClient, ArgumentsAreForwardedUnchanged) {
    for (const json& arguments : {json(nullptr), json::array({1, "a"}), json("text"), json::object()}) {
        BridgeHome home;
        FakeBridge bridge(bridge_reply("200 OK", "{}"));
        home.endpoint("mcp.json", bridge.port());
        ASSERT_TRUE(call_bridge_tool("get_pet_state", arguments));
        auto requests = bridge.requests();
        ASSERT_EQ(requests.size(), 1u);
        auto body = requests[0].substr(requests[0].find("\r\n\r\n") + 4);
        EXPECT_EQ(body, mizzlet::common::dump_compact(json{{"args", arguments}, {"tool", "get_pet_state"}}));
    }
}

TEST(BridgeClient, FirstCandidateThatConnectsIsUsed) {
    BridgeHome home;
    FakeBridge live(bridge_reply("200 OK", kOkBody));
    FakeBridge later(bridge_reply("200 OK", "{}"));
    RefusingPort refusing;
    home.endpoint("mcp.json", refusing.port());
    home.endpoint("mcp-27520.json", live.port(), "not-a-uuid");  // unusable
    home.write("mcp-27521.json", "{\"port\":");                  // unusable
    home.endpoint("mcp-27522.json", live.port());
    home.endpoint("mcp-27523.json", later.port());

    auto answer = call_bridge_tool("get_pet_state", json::object());
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, json::parse(kOkBody));
    EXPECT_EQ(live.requests().size(), 1u);
    EXPECT_TRUE(later.requests().empty());
}

TEST(BridgeClient, ARefusingBridgeEndsTheSearch) {
    // Another start of the desktop instance holds the port with another token.
    BridgeHome home;
    FakeBridge stale(bridge_reply("403 Forbidden", R"({"error":"forbidden"})"));
    FakeBridge live(bridge_reply("200 OK", kOkBody));
    home.endpoint("mcp.json", stale.port());
    home.endpoint("mcp-27520.json", live.port());

    EXPECT_EQ(error_of(call_bridge_tool("pet_say", json::object())), "forbidden");
    EXPECT_TRUE(live.requests().empty());
}

TEST(BridgeClient, AListenerOfAnotherUserIsNeverSentTheCall) {
    // An endpoint file left by a bridge that has quit names a port another user's program holds
    // now: it is passed over like any unusable file, and nothing reaches that program.
    BridgeHome home;
    FakeBridge theirs(bridge_reply("403 Forbidden", R"({"error":"forbidden"})"));
    home.endpoint("mcp.json", theirs.port());
    const std::string port = std::to_string(theirs.port());
    TempDir no_tables;
    struct Case {
        const char* name;
        BridgeOwner owner;
        std::string error;
    } cases[] = {
        {"held by another user", BridgeOwner{::geteuid() + 1}, "port " + port + " is held by another user"},
        {"owner unknown", BridgeOwner{std::nullopt, no_tables.path()},
         "the owner of port " + port + " is unknown: " + (no_tables / "tcp").string() + ": No such file or directory"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of(call_bridge_tool("pet_say", json::object(), {}, c.owner)),
                  std::string(kNoBridge) + " (" + c.error + ")")
            << c.name;
    }
    EXPECT_TRUE(received_nothing(theirs));
}

TEST(BridgeClient, APortHeldByAnotherUserGivesWayToTheNextCandidate) {
    // A socket belongs to the file-system user of the thread that makes it; only root may set
    // another one.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a socket of another user";
    constexpr uid_t kNobody = 65534;
    ::setfsuid(kNobody);
    auto theirs = std::make_unique<FakeBridge>(bridge_reply("403 Forbidden", R"({"error":"forbidden"})"));
    ::setfsuid(::geteuid());
    FakeBridge ours(bridge_reply("200 OK", kOkBody));
    BridgeHome home;
    home.endpoint("mcp.json", theirs->port());
    EXPECT_EQ(error_of(call_bridge_tool("pet_say", json::object())),
              std::string(kNoBridge) + " (port " + std::to_string(theirs->port()) + " is held by another user)");

    home.endpoint("mcp-27520.json", ours.port());
    auto answer = call_bridge_tool("pet_say", json::object());
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, json::parse(kOkBody));
    EXPECT_TRUE(received_nothing(*theirs));
    EXPECT_EQ(ours.requests().size(), 1u);
}

TEST(BridgeClient, MizzletPortPicksTheOneFile) {
    FakeBridge plain(bridge_reply("200 OK", "{}"));
    FakeBridge fixed(bridge_reply("200 OK", kOkBody));
    {
        BridgeHome home(" +27525 ");
        home.endpoint("mcp.json", plain.port());
        home.endpoint("mcp-27525.json", fixed.port());
        auto answer = call_bridge_tool("get_pet_state", json::object());
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(*answer, json::parse(kOkBody));
    }
    {
        BridgeHome home("70000");
        home.endpoint("mcp.json", plain.port());
        EXPECT_EQ(error_of(call_bridge_tool("get_pet_state", json::object())), "invalid MIZZLET_PORT");
    }
    {
        BridgeHome home("0");  // no bridge listens there
        home.endpoint("mcp.json", plain.port());
        EXPECT_EQ(error_of(call_bridge_tool("get_pet_state", json::object())), "invalid MIZZLET_PORT");
    }
    EXPECT_TRUE(plain.requests().empty());
    EXPECT_EQ(fixed.requests().size(), 1u);
}

TEST(BridgeClient, NoRunningInstance) {
    {
        BridgeHome home;  // the bridge folder exists but holds nothing
        EXPECT_EQ(error_of(call_bridge_tool("pet_say", json::object())), kNoBridge);
    }
    {
        BridgeHome home;
        RefusingPort first, last;
        home.endpoint("mcp.json", first.port());
        home.endpoint("mcp-27525.json", last.port());
        EXPECT_EQ(error_of(call_bridge_tool("pet_say", json::object())), kNoBridge);
    }
    {
        TempDir dir;  // no bridge folder at all
        ScopedEnv home("HOME", dir.path().c_str()), config("XDG_CONFIG_HOME", nullptr), port("MIZZLET_PORT", nullptr);
        EXPECT_EQ(error_of(call_bridge_tool("pet_say", json::object())), kNoBridge);
    }
    {
        mizzlet::test_support::NoHome no_home;
        ScopedEnv port("MIZZLET_PORT", nullptr);
        EXPECT_EQ(error_of(call_bridge_tool("pet_say", json::object())), "user profile unavailable");
    }
}

TEST(BridgeClient, TheEndpointIsInTheXdgConfigHomeNeverInTheUserProfile) {
    BridgeHome home;  // HOME's bridge folder holds nothing
    FakeBridge bridge(bridge_reply("200 OK", kOkBody));
    const std::string endpoint = R"({"port":)" + std::to_string(bridge.port()) + R"(,"token":")" + kToken + R"("})";
    auto write_endpoint = [&](const std::filesystem::path& folder) {
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(mizzlet::common::write_file_replacing(folder / "mcp.json", endpoint));
    };
    TempDir profile, config;
    write_endpoint(profile.path() / ".config/mizzlet/bridge");
    ScopedEnv profile_env("USERPROFILE", profile.path().c_str());
    EXPECT_EQ(error_of(call_bridge_tool("get_pet_state", json::object())), kNoBridge);

    write_endpoint(config.path() / "mizzlet/bridge");
    ScopedEnv config_env("XDG_CONFIG_HOME", config.path().c_str());
    EXPECT_TRUE(call_bridge_tool("get_pet_state", json::object()));
    EXPECT_EQ(bridge.requests().size(), 1u);
}

TEST(BridgeClient, TimeLimits) {
    const BridgeTimeLimits quick{20ms, 20ms, 20ms};
    {
        // Accepts, reads the request and never answers.
        BridgeHome home;
        FakeBridge silent("", FakeBridge::Mode::Silent);
        home.endpoint("mcp.json", silent.port());
        EXPECT_EQ(error_of(call_bridge_tool("pet_say", json::object(), quick)),
                  "timed out waiting for Mizzlet bridge on port " + std::to_string(silent.port()) +
                      ": nothing received for 20 ms");
    }
    {
        // A listener whose queue is full drops the connection attempt, which then hangs: the
        // client gives up on it after the connect limit and goes to the next candidate.
        int full = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ASSERT_EQ(::bind(full, reinterpret_cast<sockaddr*>(&address), size), 0);
        ASSERT_EQ(::listen(full, 0), 0);
        ASSERT_EQ(::getsockname(full, reinterpret_cast<sockaddr*>(&address), &size), 0);
        int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&address), size), 0);

        BridgeHome home;
        FakeBridge live(bridge_reply("200 OK", kOkBody));
        home.endpoint("mcp.json", ntohs(address.sin_port));
        home.endpoint("mcp-27520.json", live.port());
        auto answer = call_bridge_tool("get_pet_state", json::object(), BridgeTimeLimits{20ms, 2000ms, 3000ms});
        EXPECT_TRUE(answer) << answer.error();
        EXPECT_EQ(live.requests().size(), 1u);
        ::close(filler);
        ::close(full);
    }
}

TEST(BridgeClient, APeerTricklingItsAnswerIsGivenUpOnAtTheCallsEnd) {
    // A byte per (driven) second keeps every receive well within its own limit; the whole call
    // ends all the same, however long the peer would go on.
    std::atomic<int> seconds{0};
    const auto start = std::chrono::steady_clock::now();
    BridgeTimeLimits limits;
    limits.now = [&] { return start + std::chrono::seconds(seconds.load()); };
    BridgeHome home;
    FakeBridge trickle(bridge_reply("200 OK", kOkBody), FakeBridge::Mode::Trickle, [&] { ++seconds; });
    home.endpoint("mcp.json", trickle.port());
    EXPECT_EQ(error_of(call_bridge_tool("pet_say", json::object(), limits)),
              "no complete response from Mizzlet bridge on port " + std::to_string(trickle.port()) + " within 8000 ms");
    EXPECT_GE(seconds.load(), 8);
    EXPECT_EQ(trickle.requests().size(), 1u);
}

TEST(BridgeClient, ClosedWithoutAnswerOrTooLarge) {
    {
        BridgeHome home;
        FakeBridge mute("");  // reads the request and closes
        home.endpoint("mcp.json", mute.port());
        EXPECT_EQ(
            error_of(call_bridge_tool("pet_say", json::object())),
            "Mizzlet bridge on port " + std::to_string(mute.port()) + " closed the connection without a response");
    }
    {
        BridgeHome home;
        FakeBridge flood(bridge_reply("200 OK", "\"" + std::string(kMaxMcpMessageBytes, 'x') + "\""));
        home.endpoint("mcp.json", flood.port());
        EXPECT_EQ(error_of(call_bridge_tool("pet_say", json::object())),
                  "response from Mizzlet bridge on port " + std::to_string(flood.port()) + " too large");
    }
}

TEST(BridgeClient, ARequestBeyondTheBridgesBodyLimitIsNeverSent) {
    // The bridge closes such a request's connection without a status; the agent is told why.
    using mizzlet::common::kBridgeMaxRequestBody;
    const std::size_t overhead = bridge_request_body("pet_say", json{{"text", ""}}).size();
    struct Case {
        const char* name;
        std::size_t body;
        std::string error;  // empty: sent and answered
    } cases[] = {
        {"at the limit", kBridgeMaxRequestBody, ""},
        {"one byte over", kBridgeMaxRequestBody + 1,
         "request too large for the Mizzlet bridge: 262145 bytes, at most 262144"},
        {"far over", std::size_t(16) << 20, "request too large for the Mizzlet bridge: 16777216 bytes, at most 262144"},
    };
    for (const auto& c : cases) {
        BridgeHome home;
        FakeBridge bridge(bridge_reply("200 OK", kOkBody));
        home.endpoint("mcp.json", bridge.port());
        const json arguments{{"text", std::string(c.body - overhead, 'x')}};
        ASSERT_EQ(bridge_request_body("pet_say", arguments).size(), c.body) << c.name;
        auto answer = call_bridge_tool("pet_say", arguments);
        if (c.error.empty()) {
            EXPECT_TRUE(answer) << c.name << ": " << error_of(answer);
            EXPECT_EQ(bridge.requests().size(), 1u) << c.name;
        } else {
            EXPECT_EQ(error_of(answer), c.error) << c.name;
            EXPECT_TRUE(bridge.requests().empty()) << c.name;
        }
    }
}
