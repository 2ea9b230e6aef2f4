// One request per connection over a socket pair, served by the real connection handler.
#include <gtest/gtest.h>

#include "bridge/connection.hpp"
#include "bridge/http.hpp"
#include "config/page_set.hpp"
#include "harness.hpp"
#include "support/fake_app.hpp"

using namespace mizzlet;
using namespace mizzlet::bridge_test;
using nlohmann::json;
using test_support::FakeApp;

namespace {

class BridgeRoutes : public ::testing::Test {
protected:
    BridgeRoutes() {
        state->set_credentials({kObsKey, kToken});
        state->set_page_lookup(embedded_page_lookup());
        bridge_test::pet_page_listens(app);
    }
    std::string serve(std::string_view raw) { return serve_one(app, *state, raw); }
    Response serve_ok(const RequestForm& form) {
        auto r = parse_response(serve(build_request(form)));
        EXPECT_TRUE(r) << form.method << " " << form.target;
        return r.value_or(Response{});
    }

    FakeApp app;
    std::shared_ptr<bridge::BridgeState> state = bridge::make_bridge_state();
};

const std::string kHead =
    "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:27520\r\nAuthorization: Bearer " + kToken + "\r\n";

struct SilentCase {
    const char* name;
    std::string raw;
};
void PrintTo(const SilentCase& c, std::ostream* os) { *os << c.name; }

class SilentClose : public BridgeRoutes, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(SilentClose, ClosesWithoutAnyReply) { EXPECT_EQ(serve(GetParam().raw), ""); }

// Requests that close without a reply: whole ones, then a valid request's first lines (kHead)
// followed by what breaks it.
std::vector<SilentCase> silent_cases() {
    std::vector<SilentCase> cases{
        {"empty_input", ""},
        {"request_line_of_one_word", "GET\r\nHost: 127.0.0.1:27520\r\n\r\n"},
        {"head_never_ends", kHead},
        {"bare_lf_everywhere", "GET /api/state HTTP/1.1\nHost: 127.0.0.1:27520\n\n"},
        {"head_over_16384_bytes", kHead + "X-Pad: " + std::string(16384, 'a') + "\r\n\r\n"},
    };
    const std::pair<const char*, const char*> after_head[] = {
        {"duplicate_host", "Host: 127.0.0.1:27520\r\n\r\n"},
        {"duplicate_host_in_other_case", "HOST: 127.0.0.1:27520\r\n\r\n"},
        {"duplicate_origin", "Origin: http://127.0.0.1:27520\r\nOrigin: x\r\n\r\n"},
        {"duplicate_authorization", "Authorization: Bearer x\r\n\r\n"},
        {"duplicate_content_length", "Content-Length: 0\r\nContent-Length: 0\r\n\r\n"},
        {"transfer_encoding_chunked", "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n"},
        {"transfer_encoding_of_any_value", "transfer-encoding: identity\r\n\r\n"},
        {"bare_lf_blank_line", "\n"},
        {"header_line_without_colon", "Bogus header\r\n\r\n"},
        {"content_length_over_262144", "Content-Length: 262145\r\n\r\n"},
        {"content_length_with_letters", "Content-Length: 12a\r\n\r\n"},
        {"content_length_negative", "Content-Length: -1\r\n\r\n"},
        {"content_length_hexadecimal", "Content-Length: 0x10\r\n\r\n"},
        {"content_length_empty", "Content-Length:\r\n\r\n"},
        {"content_length_two_signs", "Content-Length: ++1\r\n\r\n"},
        {"content_length_with_inner_blank", "Content-Length: 1 0\r\n\r\n"},
        {"body_shorter_than_content_length", "Content-Length: 10\r\n\r\nabc"},
        {"head_not_utf8", "X-Name: \xff\xfe\r\n\r\n"},
    };
    for (const auto& [name, more] : after_head) cases.push_back({name, kHead + more});
    return cases;
}

// The bridge feeds the parser whatever each read brought: the bytes one at a time, or in
// pieces of seven, come to the same as all at once.
bridge::HttpRequestParser::Status parse_in_pieces(std::string_view raw, std::size_t piece,
                                                  bridge::HttpRequestParser& parser) {
    for (std::size_t at = 0; at < raw.size() && parser.status() == bridge::HttpRequestParser::Status::more; at += piece)
        parser.feed(raw.substr(at, piece));
    return parser.finish();
}

TEST_P(SilentClose, IsRefusedHoweverTheBytesArrive) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, GetParam().raw.size() + 1}) {
        bridge::HttpRequestParser parser;
        EXPECT_EQ(parse_in_pieces(GetParam().raw, piece, parser), bridge::HttpRequestParser::Status::refused) << piece;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SilentClose, ::testing::ValuesIn(silent_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HttpRequestParser, ReadsTheSameRequestFromAnyPieces) {
    std::string full_head = kHead + "X-Pad: ";
    full_head += std::string(bridge::kHttpMaxHead - full_head.size() - 4, 'a') + "\r\n\r\n";
    const std::string requests[] = {
        "POST /api/mcp?x=1&y HTTP/1.1\r\nHost: 127.0.0.1:27520\r\nOrigin: http://127.0.0.1:27520\r\n"
        "authorization:  Bearer t \r\nContent-Length: 11\r\n\r\n{\"tool\":\"\"}ignored after the body",
        "GET / HTTP/1.1\r\nHost: \u00e4\r\n\r\n",
        full_head,
    };
    for (const std::string& raw : requests) {
        bridge::HttpRequestParser whole;
        ASSERT_EQ(whole.feed(raw), bridge::HttpRequestParser::Status::complete) << raw.substr(0, 40);
        const bridge::HttpRequest want = whole.take();
        for (std::size_t piece = 1; piece <= 64; ++piece) {
            bridge::HttpRequestParser parser;
            ASSERT_EQ(parse_in_pieces(raw, piece, parser), bridge::HttpRequestParser::Status::complete) << piece;
            const bridge::HttpRequest got = parser.take();
            EXPECT_EQ(std::tie(got.method, got.target, got.path, got.query, got.host, got.origin, got.authorization,
                               got.body),
                      std::tie(want.method, want.target, want.path, want.query, want.host, want.origin,
                               want.authorization, want.body))
                << piece;
        }
    }
    bridge::HttpRequestParser parser;
    (void)parser.feed(requests[0]);
    const bridge::HttpRequest post = parser.take();
    EXPECT_EQ(post.path, "/api/mcp");
    EXPECT_EQ(post.query, "x=1&y");
    EXPECT_EQ(post.authorization, "Bearer t");
    EXPECT_EQ(post.body, R"({"tool":""})");
}

TEST_F(BridgeRoutes, RepliesWithTheHeadersInTheirFixedOrder) {
    Response r = serve_ok(RequestForm{});
    EXPECT_EQ(r.status_line, "HTTP/1.1 200 OK");
    EXPECT_EQ(r.headers, (std::vector<std::string>{"Content-Type: application/json; charset=utf-8",
                                                   "Content-Length: " + std::to_string(r.body.size()),
                                                   "Referrer-Policy: no-referrer", "X-Frame-Options: DENY",
                                                   "Cache-Control: no-cache", "Connection: close"}));
    EXPECT_EQ(r.body, default_snapshot_text());
}

TEST_F(BridgeRoutes, AcceptsAHeadOfExactly16384BytesAndABodyOfExactly262144) {
    std::string head = kHead + "X-Pad: ";
    const std::string tail = "\r\n\r\n";
    head += std::string(bridge::kHttpMaxHead - head.size() - tail.size(), 'a') + tail;
    ASSERT_EQ(head.size(), bridge::kHttpMaxHead);
    EXPECT_EQ(parse_response(serve(head)).value_or(Response{}).status_line, "HTTP/1.1 200 OK");

    std::string body = R"({"tool":"pet_say","args":{"text":"hi"}})";
    body.resize(bridge::kHttpMaxBody, ' ');
    std::string post = "POST /api/mcp HTTP/1.1\r\nHost: 127.0.0.1:27520\r\nAuthorization: Bearer " + kToken +
                       "\r\nContent-Length: +" + std::to_string(body.size()) + "\r\n\r\n" + body;
    Response r = parse_response(serve(post)).value_or(Response{});
    EXPECT_EQ(r.status_line, "HTTP/1.1 200 OK");
    EXPECT_EQ(r.json()["shown"]["text"], "hi");
}

TEST_F(BridgeRoutes, HeaderNamesMatchInAnyCaseButNotWithALeadingBlank) {
    std::string raw = "GET /api/state HTTP/1.1\r\nhOsT:   127.0.0.1:27520  \r\n AUTHORIZATION: Bearer " + kToken +
                      "\r\nAUTHORIZATION: Bearer " + kToken + "\r\n\r\n";
    EXPECT_EQ(parse_response(serve(raw)).value_or(Response{}).status_line, "HTTP/1.1 200 OK");
}

TEST_F(BridgeRoutes, WithoutCredentialsEverythingIsForbidden) {
    auto fresh = bridge::make_bridge_state();
    Response r = parse_response(serve_one(app, *fresh, build_request(RequestForm{}))).value_or(Response{});
    EXPECT_EQ(r.status_line, "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(r.body, R"({"error":"forbidden"})");
}

struct AccessCase {
    const char* name;
    RequestForm form;
    std::string status;
    std::string content_type;
    std::string body;  // empty: not compared
};
void PrintTo(const AccessCase& c, std::ostream* os) { *os << c.name; }

RequestForm with(std::function<void(RequestForm&)> change) {
    RequestForm form;
    change(form);
    return form;
}

const std::string kForbidden = R"({"error":"forbidden"})";
const std::string kJson = "application/json; charset=utf-8";
const std::string kHtml = "text/html; charset=utf-8";

class Access : public BridgeRoutes, public ::testing::WithParamInterface<AccessCase> {};

TEST_P(Access, ChecksOriginAndCredentialThenRoutes) {
    const AccessCase& c = GetParam();
    Response r = serve_ok(c.form);
    EXPECT_EQ(r.status_line, "HTTP/1.1 " + c.status);
    EXPECT_EQ(r.header("Content-Type"), c.content_type);
    if (!c.body.empty()) {
        EXPECT_EQ(r.body, c.body);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Access,
    ::testing::Values(
        AccessCase{"state_with_token", RequestForm{}, "200 OK", kJson, ""},
        AccessCase{"missing_host", with([](auto& s) { s.host.reset(); }), "403 Forbidden", "application/json",
                   kForbidden},
        AccessCase{"localhost_host", with([](auto& s) { s.host = "localhost:27520"; }), "403 Forbidden",
                   "application/json", kForbidden},
        AccessCase{"other_port_host", with([](auto& s) { s.host = "127.0.0.1:27521"; }), "403 Forbidden",
                   "application/json", kForbidden},
        AccessCase{"host_with_inner_blank", with([](auto& s) { s.host = "127.0.0.1: 27520"; }), "403 Forbidden",
                   "application/json", kForbidden},
        AccessCase{"right_origin", with([](auto& s) { s.origin = "http://127.0.0.1:27520"; }), "200 OK", kJson, ""},
        AccessCase{"other_origin", with([](auto& s) { s.origin = "http://localhost:27520"; }), "403 Forbidden",
                   "application/json", kForbidden},
        AccessCase{"null_origin", with([](auto& s) { s.origin = "null"; }), "403 Forbidden", "application/json",
                   kForbidden},
        AccessCase{"missing_token", with([](auto& s) { s.authorization.reset(); }), "403 Forbidden", "application/json",
                   kForbidden},
        AccessCase{"wrong_token", with([](auto& s) { s.authorization = "Bearer " + std::string(32, '0'); }),
                   "403 Forbidden", "application/json", kForbidden},
        AccessCase{"lower_case_scheme", with([](auto& s) { s.authorization = "bearer " + kToken; }), "403 Forbidden",
                   "application/json", kForbidden},
        AccessCase{"two_blanks_after_scheme", with([](auto& s) { s.authorization = "Bearer  " + kToken; }),
                   "403 Forbidden", "application/json", kForbidden},
        AccessCase{"quotas_need_the_token", with([](auto& s) {
                       s.target = "/api/quotas";
                       s.authorization.reset();
                   }),
                   "403 Forbidden", "application/json", kForbidden},
        AccessCase{"post_to_state", with([](auto& s) { s.method = "POST"; }), "404 Not Found",
                   "text/plain; charset=utf-8", "Not Found"},
        AccessCase{"put_to_mcp", with([](auto& s) {
                       s.method = "PUT";
                       s.target = "/api/mcp";
                   }),
                   "404 Not Found", "text/plain; charset=utf-8", "Not Found"},
        AccessCase{"get_of_mcp_is_a_file_name", with([](auto& s) { s.target = "/api/mcp"; }), "200 OK",
                   "application/octet-stream", ""},
        AccessCase{"post_to_events", with([](auto& s) {
                       s.method = "POST";
                       s.target = "/events?key=" + kObsKey;
                   }),
                   "403 Forbidden", "application/json", kForbidden},
        AccessCase{"events_with_a_second_parameter",
                   with([](auto& s) { s.target = "/events?key=" + kObsKey + "&x=1"; }), "403 Forbidden",
                   "application/json", kForbidden},
        AccessCase{"events_key_in_other_case",
                   with([](auto& s) { s.target = "/events?key=FEDCBA9876543210FEDCBA9876543210"; }), "403 Forbidden",
                   "application/json", kForbidden},
        AccessCase{"events_without_query", with([](auto& s) { s.target = "/events"; }), "403 Forbidden",
                   "application/json", kForbidden},
        AccessCase{"put_to_a_page", with([](auto& s) {
                       s.method = "PUT";
                       s.target = "/obs";
                   }),
                   "403 Forbidden", "application/json", kForbidden},
        AccessCase{"pages_need_no_token", with([](auto& s) {
                       s.target = "/obs";
                       s.authorization.reset();
                   }),
                   "200 OK", kHtml, ""},
        AccessCase{"root", with([](auto& s) { s.target = "/"; }), "200 OK", kHtml, ""},
        AccessCase{"obs_with_slash_and_query", with([](auto& s) { s.target = "/obs/?v=2"; }), "200 OK", kHtml, ""},
        AccessCase{"script_type_by_requested_name", with([](auto& s) { s.target = "/app.js"; }), "200 OK",
                   "application/javascript; charset=utf-8", ""},
        AccessCase{"module_type", with([](auto& s) { s.target = "/pet/a.mjs"; }), "200 OK",
                   "application/javascript; charset=utf-8", ""},
        AccessCase{"style_type", with([](auto& s) { s.target = "//style.css"; }), "200 OK", "text/css; charset=utf-8",
                   ""},
        AccessCase{"image_type", with([](auto& s) { s.target = "/logo.png"; }), "200 OK", "image/png", ""},
        AccessCase{"webp_type", with([](auto& s) { s.target = "/a.webp"; }), "200 OK", "image/webp", ""},
        AccessCase{"json_type", with([](auto& s) { s.target = "/data.json"; }), "200 OK", kJson, ""},
        AccessCase{"type_is_case_sensitive", with([](auto& s) { s.target = "/INDEX.HTML"; }), "200 OK",
                   "application/octet-stream", ""},
        AccessCase{"dot_dot", with([](auto& s) { s.target = "/../etc/passwd"; }), "404 Not Found",
                   "text/plain; charset=utf-8", "Not Found"},
        AccessCase{"dot_dot_before_an_encoded_slash", with([](auto& s) { s.target = "/pet/..%2f..%2fsecret"; }),
                   "404 Not Found", "text/plain; charset=utf-8", "Not Found"},
        AccessCase{"backslash", with([](auto& s) { s.target = "/pet\\index.html"; }), "404 Not Found",
                   "text/plain; charset=utf-8", "Not Found"},
        AccessCase{"colon", with([](auto& s) { s.target = "/c:index.html"; }), "404 Not Found",
                   "text/plain; charset=utf-8", "Not Found"},
        AccessCase{"only_slashes", with([](auto& s) { s.target = "//"; }), "404 Not Found", "text/plain; charset=utf-8",
                   "Not Found"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BridgeRoutes, ServesThePetPageFromTheEmbeddedSet) {
    auto page = config::lookup_page(config::embedded_pages(), "/index.html");
    ASSERT_TRUE(page);
    for (const char* target : {"/", "/obs", "/obs/"}) {
        Response r = serve_ok(with([&](auto& s) { s.target = target; }));
        EXPECT_EQ(r.body, *page) << target;
    }
}

TEST_F(BridgeRoutes, QuotaRouteAnswersFromTheProviderOr500WithItsCause) {
    auto quotas = [&] { return serve_ok(with([](auto& s) { s.target = "/api/quotas"; })); };
    const std::string failed = R"({"error":"quota store unavailable","ok":false})";

    Response none = quotas();
    EXPECT_EQ(none.status_line, "HTTP/1.1 500 Internal Server Error");
    EXPECT_EQ(none.header("Content-Type"), kJson);
    EXPECT_EQ(none.body, failed);

    // The provider's own cause reaches the client.
    state->set_quota_provider([] {
        return std::expected<json, std::string>(
            std::unexpected("额度设置格式错误: EOF while parsing at line 1 column 1"));
    });
    EXPECT_EQ(quotas().body, R"({"error":"额度设置格式错误: EOF while parsing at line 1 column 1","ok":false})");

    state->set_quota_provider([] {
        return std::expected<json, std::string>(json{{"items", json::array()}, {"ok", true}});
    });
    Response ok = quotas();
    EXPECT_EQ(ok.status_line, "HTTP/1.1 200 OK");
    EXPECT_EQ(ok.body, R"({"items":[],"ok":true})");
}

struct BodyCase {
    const char* name;
    std::string body;
    std::string reply;
};
void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }

class ToolBody : public BridgeRoutes, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(ToolBody, IsReadAsOneJsonValue) {
    Response r = serve_ok(with([&](auto& s) {
        s.method = "POST";
        s.target = "/api/mcp";
        s.body = GetParam().body;
    }));
    EXPECT_EQ(r.status_line, "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(r.header("Content-Type"), kJson);
    EXPECT_EQ(r.body, GetParam().reply);
}

const std::string kInvalidBody = R"({"ok":false,"error":"invalid JSON body"})";

INSTANTIATE_TEST_SUITE_P(
    Cases, ToolBody,
    ::testing::Values(BodyCase{"not_json", "tool=pet_say", kInvalidBody},
                      BodyCase{"trailing_text", R"({"tool":"get_pet_state"} x)", kInvalidBody},
                      BodyCase{"repeated_key", R"({"tool":"get_pet_state","tool":"pet_say"})", kInvalidBody},
                      BodyCase{"nested_beyond_the_depth_limit", std::string(100000, '[') + std::string(100000, ']'),
                               kInvalidBody},
                      BodyCase{"empty_array_names_no_tool", " [] ", R"({"error":"unknown tool: ","ok":false})"},
                      BodyCase{"tool_of_another_type", R"({"tool":5})", R"({"error":"unknown tool: ","ok":false})"}),
    [](const auto& info) { return std::string(info.param.name); });

// The request for the event stream, as the OBS page sends it.
std::string stream_request() {
    return build_request(with([](auto& s) {
        s.target = "/events?key=" + kObsKey;
        s.authorization.reset();
    }));
}

// Asks for the stream on the connection and reads it up to the snapshot.
StreamReader join_stream(PairConnection& connection, const bridge::BridgeState& state) {
    send_bytes(connection.client(), stream_request());
    StreamReader reader(connection.client());
    EXPECT_TRUE(reader.head());
    EXPECT_TRUE(reader.message());
    EXPECT_EQ(state.open_streams.load(), 1u);
    return reader;
}

TEST_F(BridgeRoutes, AStreamStartsWithTheSnapshotThenRelaysChanges) {
    state->timings.keepalive_interval = std::chrono::milliseconds(5);
    PairConnection connection(app, *state);
    send_bytes(connection.client(), stream_request());
    StreamReader reader(connection.client());
    EXPECT_EQ(reader.head(),
              "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream; charset=utf-8\r\n"
              "Cache-Control: no-cache\r\nConnection: keep-alive");
    auto first = reader.frame();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, "data: {\"payload\":" + default_snapshot_text() + ",\"type\":\"snapshot\"}");

    state->broadcast(json{{"payload", json::array()}, {"type", "ai"}});
    // Idle, the stream keeps the connection alive with comments.
    std::optional<std::string> frame;
    while ((frame = reader.frame()) && *frame == ": keepalive") {
    }
    EXPECT_EQ(frame, R"(data: {"payload":[],"type":"ai"})");
    EXPECT_EQ(reader.frame(), ": keepalive");
}

TEST_F(BridgeRoutes, AStreamWhoseClientStopsReadingLetsGoOfItsPlace) {
    state->timings.send_timeout = std::chrono::milliseconds(50);
    PairConnection connection(app, *state);
    StreamReader reader = join_stream(connection, *state);

    // Larger than the socket can hold: the stream's send blocks, times out and ends the stream.
    const json big{{"payload", std::string(1 << 20, 'x')}, {"type", "mcp"}};
    state->broadcast(big);
    for (std::size_t n = state->open_streams.load(); n != 0; n = state->open_streams.load())
        state->open_streams.wait(n);
    EXPECT_EQ(state->subscriber_count(), 0u);
}

TEST_F(BridgeRoutes, AStreamWhoseClientHangsUpLetsGoAtOnce) {
    // Nothing is sent for an hour, so only watching the socket can notice the client leave.
    state->timings.keepalive_interval = std::chrono::hours(1);
    state->timings.send_timeout = std::chrono::hours(1);
    PairConnection connection(app, *state);
    StreamReader reader = join_stream(connection, *state);

    ::shutdown(connection.client(), SHUT_RDWR);
    EXPECT_TRUE(test_support::wait_for([&] { return state->open_streams.load() == 0; }));
    EXPECT_EQ(state->subscriber_count(), 0u);
}

// A request whose bytes come one by one, each a second (of a driven clock) after the last:
// every read is well inside its 3 s, but the head is not complete within 10 s in all.
struct TrickleCase {
    const char* name;
    std::chrono::milliseconds per_byte;
    std::string status;  // empty: closed without a reply
};
void PrintTo(const TrickleCase& c, std::ostream* os) { *os << c.name; }

class Trickle : public BridgeRoutes, public ::testing::WithParamInterface<TrickleCase> {};

TEST_P(Trickle, TheWholeRequestMustArriveWithinItsTimeLimit) {
    std::atomic<std::int64_t> now_ms{0};
    std::atomic<int> clock_reads{0};
    state->monotonic_now = [&] {
        clock_reads.fetch_add(1);
        return bridge::MonoTime(std::chrono::milliseconds(now_ms.load()));
    };
    PairConnection connection(app, *state);
    // The deadline is taken from the clock before the first byte is read.
    ASSERT_TRUE(test_support::wait_for([&] { return clock_reads.load() > 0; }));
    for (char c : build_request(RequestForm{})) {
        now_ms.fetch_add(GetParam().per_byte.count());
        send_bytes(connection.client(), std::string_view(&c, 1));
    }
    auto reply = parse_response(connection.talk(""));
    EXPECT_EQ(reply ? reply->status_line : "", GetParam().status.empty() ? "" : "HTTP/1.1 " + GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Cases, Trickle,
                         ::testing::Values(TrickleCase{"at_once", std::chrono::milliseconds(0), "200 OK"},
                                           TrickleCase{"within_ten_seconds", std::chrono::milliseconds(50), "200 OK"},
                                           TrickleCase{"a_byte_a_second", std::chrono::milliseconds(1000), ""}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
