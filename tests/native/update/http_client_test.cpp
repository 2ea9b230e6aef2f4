#include "update/http_client.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "support/free_port.hpp"

using namespace mizzlet;
using update::UpdateFailure;
using update_test::Response;

namespace {

const std::string kPackage = [] {
    std::string s;
    for (int i = 0; i < 300000; ++i) s += static_cast<char>('a' + i % 26);
    return s;
}();

Response route(const update_test::Request& r) {
    using update_test::reply;
    if (r.path == "/ok") return reply(200, "hello", {"Content-Type: application/json"});
    if (r.path == "/missing") return reply(404, "not here");
    if (r.path == "/broken") return reply(500, "oops");
    if (r.path == "/stall") return update_test::stall();
    if (r.path == "/to-https") return reply(302, "", {"Location: https://code.mizzlet.test/ok"});
    if (r.path == "/to-http") return reply(302, "", {"Location: http://code.mizzlet.test/ok"});
    if (r.path == "/nowhere") return reply(302, "moved");
    if (r.path == "/package") return reply(200, kPackage);
    if (r.path == "/package-unannounced") return update_test::broken_off(kPackage, kPackage.size(), false);
    if (r.path == "/package-cut") return update_test::broken_off(kPackage, 100000, true);
    return reply(404, "");
}

class HttpClientTest : public ::testing::Test {
protected:
    test_support::TempDir dir;
    update_test::LoopbackSite site{dir.path(), route};

    // A request that is answered gets a deadline that only guards against a hang: a busy
    // machine (a loaded sanitizer run) may take longer than any short one for its handshakes, and
    // a redirect spends the same deadline twice. Only a request meant to time out gets a short one.
    static constexpr std::chrono::milliseconds kHangGuard{60'000};
    static constexpr std::chrono::milliseconds kStallDeadline{300};

    update::HttpRequest request(const std::string& path, std::uint64_t max_bytes = 1 << 20) {
        return {"https://code.mizzlet.test" + path, path == "/stall" ? kStallDeadline : kHangGuard, max_bytes,
                "application/json"};
    }

    // Nothing but `keep` in the folder: no temporary file left behind.
    std::vector<std::string> files_in(const std::filesystem::path& folder) {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

}  // namespace

TEST_F(HttpClientTest, GetAnswersAndFailuresByKind) {
    auto ok = update::http_get(site.http(), request("/ok"));
    ASSERT_TRUE(ok) << ok.error().text;
    EXPECT_EQ(*ok, "hello");
    EXPECT_EQ(site.server.requests().back().accept, "application/json");
    EXPECT_EQ(site.server.requests().back().host, "code.mizzlet.test");
    auto followed = update::http_get(site.http(), request("/to-https"));
    ASSERT_TRUE(followed) << followed.error().text;
    EXPECT_EQ(*followed, "hello");

    const std::uint16_t closed = test_support::free_port();
    update::HttpSettings untrusted = site.http();
    untrusted.ca_file = (dir / "nobody.pem").string();
    update_test::write_text(dir / "nobody.pem", "");
    struct Case {
        const char* name;
        update::HttpSettings settings;
        update::HttpRequest request;
        UpdateFailure::Kind kind;
        std::string says = "";  // how its text begins
    };
    const std::vector<Case> cases = {
        {"404", site.http(), request("/missing"), UpdateFailure::Kind::NotFound},
        {"500", site.http(), request("/broken"), UpdateFailure::Kind::Other},
        {"no answer in time", site.http(), request("/stall"), UpdateFailure::Kind::Timeout,
         "no whole answer within 300 ms: "},
        {"connection refused", site.http_to(closed), request("/ok"), UpdateFailure::Kind::Other},
        {"certificate not trusted", untrusted, request("/ok"), UpdateFailure::Kind::Other},
        {"redirect to http", site.http(), request("/to-http"), UpdateFailure::Kind::Other},
        {"redirect without a place", site.http(), request("/nowhere"), UpdateFailure::Kind::Other},
        {"http address",
         site.http(),
         {"http://code.mizzlet.test/ok", kHangGuard, 1024, ""},
         UpdateFailure::Kind::Other},
        {"announced too long", site.http(), request("/package", 1000), UpdateFailure::Kind::Other},
        {"too long unannounced", site.http(), request("/package-unannounced", 1000), UpdateFailure::Kind::Other},
    };
    for (const auto& c : cases) {
        auto got = update::http_get(c.settings, c.request);
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error().kind, c.kind) << c.name << ": " << got.error().text;
        EXPECT_FALSE(got.error().text.empty()) << c.name;
        EXPECT_TRUE(got.error().text.starts_with(c.says)) << c.name << ": " << got.error().text;
    }
}

TEST_F(HttpClientTest, DownloadReportsItsPiecesAndLandsWhole) {
    const auto folder = dir / "downloads";
    std::filesystem::create_directories(folder);
    for (const char* path : {"/package", "/package-unannounced"}) {
        std::uint64_t received = 0;
        std::vector<std::optional<std::uint64_t>> totals;
        auto done = update::http_download(site.http(), request(path), folder / "pkg",
                                          [&](std::uint64_t length, std::optional<std::uint64_t> total) {
                                              received += length;
                                              totals.push_back(total);
                                          });
        ASSERT_TRUE(done) << path << ": " << done.error().text;
        EXPECT_EQ(received, kPackage.size()) << path;
        EXPECT_GT(totals.size(), 1u) << path;
        for (const auto& total : totals)
            EXPECT_EQ(total,
                      std::string(path) == "/package" ? std::optional<std::uint64_t>(kPackage.size()) : std::nullopt);
        EXPECT_EQ(update_test::read_text(folder / "pkg"), kPackage);
        EXPECT_EQ(files_in(folder), std::vector<std::string>{"pkg"});
        EXPECT_EQ(std::filesystem::status(folder / "pkg").permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
}

// (A body without a length that breaks off cannot be told from a whole one here; the package's
// signature refuses it, see the installation tests.)
TEST_F(HttpClientTest, AFailedDownloadLeavesNothingHalfWritten) {
    const auto folder = dir / "downloads";
    std::filesystem::create_directories(folder);
    update_test::write_text(folder / "pkg", "the earlier file");
    for (auto [path, max] : std::vector<std::pair<const char*, std::uint64_t>>{{"/package-cut", 1 << 20},
                                                                               {"/package-unannounced", 100000},
                                                                               {"/package", 100000},
                                                                               {"/missing", 1 << 20},
                                                                               {"/stall", 1 << 20}}) {
        std::uint64_t received = 0;
        auto done =
            update::http_download(site.http(), request(path, max), folder / "pkg",
                                  [&](std::uint64_t length, std::optional<std::uint64_t>) { received += length; });
        ASSERT_FALSE(done) << path;
        EXPECT_LE(received, 100000u) << path;
        EXPECT_EQ(update_test::read_text(folder / "pkg"), "the earlier file") << path;
        EXPECT_EQ(files_in(folder), std::vector<std::string>{"pkg"}) << path;
    }
}
