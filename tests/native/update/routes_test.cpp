#include "update/routes.hpp"

#include <gtest/gtest.h>

#include "config/update_settings.hpp"
#include "support/temp_dir.hpp"

using namespace mizzlet;
using update::DownloadCandidate;
using update::UpdateRoute;

namespace {

const update::UpdateAddresses A = update::default_update_addresses();
constexpr char kRelease[] = "https://github.com/osmir/mizzlet/releases/latest/download/latest.json";
constexpr char kP1[] = "https://mirror1.mizzlet.app/";
constexpr char kP2[] = "https://mirror2.mizzlet.app/";

std::vector<std::string> described(const std::vector<UpdateRoute>& routes) {
    std::vector<std::string> out;
    for (const auto& r : routes) out.push_back(std::string(r.label()) + (r.prefix.empty() ? "" : " " + r.prefix));
    return out;
}

}  // namespace

TEST(UpdateRoutes, OurManifestAddressesAreTheConfiguredEndpoints) {
    const auto& endpoints = config::update_settings().endpoints;
    ASSERT_EQ(endpoints.size(), 4u);
    EXPECT_EQ(endpoints[0], update::manifest_url(A, UpdateRoute::official()));
    EXPECT_EQ(endpoints[1], update::manifest_url(A, UpdateRoute::mirror(kP1)));
    EXPECT_EQ(endpoints[2], update::manifest_url(A, UpdateRoute::mirror(kP2)));
    EXPECT_EQ(endpoints[3], update::manifest_url(A, UpdateRoute::github()));
}

TEST(UpdateRoutes, RouteListsForMirrorsAndRememberedRoutes) {
    const std::string official = "官方专线", github = "GitHub 直连", mirror = "镜像加速 ";
    struct Case {
        const char* name;
        std::optional<UpdateRoute> remembered;
        std::optional<std::string> mirror;
        std::vector<std::string> routes;
    };
    const std::vector<Case> cases = {
        {"no mirror", {}, {}, {official, mirror + kP1, mirror + kP2, github}},
        {"mirror without final slash",
         {},
         "https://cdn.example.com/gh",
         {mirror + "https://cdn.example.com/gh/", official, mirror + kP1, mirror + kP2, github}},
        {"mirror trimmed",
         {},
         "\u3000 https://cdn.example.com/ \n",
         {mirror + "https://cdn.example.com/", official, mirror + kP1, mirror + kP2, github}},
        {"http mirror ignored", {}, "http://cdn.example.com/", {official, mirror + kP1, mirror + kP2, github}},
        {"mirror with a space ignored",
         {},
         "https://cdn.example.com/a b",
         {official, mirror + kP1, mirror + kP2, github}},
        {"mirror with a backslash ignored",
         {},
         "https://cdn.example.com\\@x/",
         {official, mirror + kP1, mirror + kP2, github}},
        {"mirror without host ignored", {}, "https://?query", {official, mirror + kP1, mirror + kP2, github}},
        {"upper-case scheme ignored", {}, "HTTPS://cdn.example.com/", {official, mirror + kP1, mirror + kP2, github}},
        {"mirror naming the official host",
         {},
         "https://dl.mizzlet.app/anything",
         {official, mirror + kP1, mirror + kP2, github}},
        {"mirror equal to a proxy", {}, "https://mirror2.mizzlet.app", {mirror + kP2, official, mirror + kP1, github}},
        {"remembered proxy first", UpdateRoute::mirror(kP2), {}, {mirror + kP2, official, mirror + kP1, github}},
        {"remembered GitHub", UpdateRoute::github(), {}, {github, official, mirror + kP1, mirror + kP2}},
        {"remembered and mirror alike",
         UpdateRoute::mirror("https://cdn.example.com/"),
         "https://cdn.example.com",
         {mirror + "https://cdn.example.com/", official, mirror + kP1, mirror + kP2, github}},
        {"six at most",
         UpdateRoute::mirror("https://a.example.com/"),
         "https://b.example.com/",
         {mirror + "https://a.example.com/", mirror + "https://b.example.com/", official, mirror + kP1, mirror + kP2,
          github}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(described(update::build_update_route_list(A, c.remembered, c.mirror)), c.routes) << c.name;
}

TEST(UpdateRoutes, MirrorVariables) {
    using test_support::ScopedEnv;
    struct Case {
        const char* name;
        const char* ours;
        const char* earlier;
        std::optional<std::string> mirror;
    };
    const std::vector<Case> cases = {
        {"neither", nullptr, nullptr, std::nullopt},
        {"ours", "https://a.example.com", "https://b.example.com", "https://a.example.com"},
        {"the earlier product's", nullptr, "https://b.example.com", "https://b.example.com"},
        {"ours set empty still wins", "", "https://b.example.com", ""},
        {"ours invalid UTF-8 falls through", "https://\xff", "https://b.example.com", "https://b.example.com"},
        // Refused later by the route list, and the earlier product's variable is not asked.
        {"ours refused later", "http://a.example.com", "https://b.example.com", "http://a.example.com"},
    };
    for (const auto& c : cases) {
        ScopedEnv ours("MIZZLET_UPDATE_MIRROR", c.ours);
        ScopedEnv earlier("TOVRIN_UPDATE_MIRROR", c.earlier);
        EXPECT_EQ(update::read_update_mirror(), c.mirror) << c.name;
    }
}

TEST(UpdateRoutes, OfficialDownloadUrls) {
    struct Case {
        const char* url;
        bool official;
    };
    const std::vector<Case> cases = {
        {"https://dl.mizzlet.app", true},
        {"https://dl.mizzlet.app/", true},
        {"https://dl.mizzlet.app/releases/v1.7.0/mizzlet.zip", true},
        {"https://dl.mizzlet.app:443/x", false},
        {"https://dl.mizzlet.app:8443/x", false},
        {"https://user@dl.mizzlet.app/x", false},
        {"https://dl.mizzlet.app@evil.example/x", false},
        {"https://dl.mizzlet.app.evil.example/x", false},
        {"https://dl.mizzlet.appx/x", false},
        {"http://dl.mizzlet.app/x", false},
        {"https://DL.mizzlet.app/x", false},
        {"https://dl.mizzlet.app/a b", false},
        {"https://dl.mizzlet.app/a\\b", false},
        {"https://dl.mizzlet.app/\t", false},
        {"https://dl.mizzlet.app#frag", false},
    };
    for (const auto& c : cases) EXPECT_EQ(update::is_official_download_url(A, c.url), c.official) << c.url;
}

TEST(UpdateRoutes, PrefixesAndRouteUrls) {
    const std::string direct = "https://github.com/osmir/mizzlet/releases/download/v1.7.0/mizzlet.zip";
    EXPECT_EQ(update::strip_mirror_prefix(A, std::string(kP1) + direct), direct);
    EXPECT_EQ(update::strip_mirror_prefix(A, direct), direct);
    EXPECT_EQ(update::strip_mirror_prefix(A, "http://proxy/" + direct), "http://proxy/" + direct);
    EXPECT_EQ(update::normalize_mirror_prefix(""), "");
    EXPECT_EQ(update::normalize_mirror_prefix("https://p/"), "https://p/");
    EXPECT_EQ(update::normalize_mirror_prefix("https://p"), "https://p/");

    struct Case {
        const char* prefix;
        std::string url;
        std::string routed;
    };
    const std::vector<Case> cases = {
        {"https://p", "https://dl.mizzlet.app/releases/v1/m.zip", "https://dl.mizzlet.app/releases/v1/m.zip"},
        {"", std::string(kP1) + direct, direct},
        {"https://p", std::string(kP1) + direct, "https://p/" + direct},
        {"https://p/", direct, "https://p/" + direct},
        {"https://p/", "https://other.example.com/m.zip", "https://other.example.com/m.zip"},
    };
    for (const auto& c : cases) EXPECT_EQ(update::route_url(A, c.prefix, c.url), c.routed) << c.prefix << " " << c.url;

    EXPECT_EQ(update::manifest_url(A, UpdateRoute::official()), "https://dl.mizzlet.app/latest/latest.json");
    EXPECT_EQ(update::manifest_url(A, UpdateRoute::mirror("https://cdn.example.com/gh/")),
              std::string("https://cdn.example.com/gh/") + kRelease);
    EXPECT_EQ(update::manifest_url(A, UpdateRoute::github()), kRelease);
}

TEST(UpdateRoutes, DownloadCandidates) {
    const auto official = UpdateRoute::official(), github = UpdateRoute::github();
    const auto p1 = UpdateRoute::mirror(kP1), p2 = UpdateRoute::mirror(kP2);
    const std::string base = "https://github.com/osmir/mizzlet/releases/download/";
    auto routes_after = [](std::optional<UpdateRoute> found) {
        return update::build_update_route_list(A, found, std::nullopt);
    };
    struct Case {
        const char* name;
        std::string url;
        std::optional<UpdateRoute> found;
        std::vector<DownloadCandidate> candidates;
    };
    const std::string off = "https://dl.mizzlet.app/releases/v1.7.0/mizzlet.zip";
    const std::vector<Case> cases = {
        {"official package and its twin",
         off,
         official,
         {{official, off},
          {p1, kP1 + base + "v1.7.0/mizzlet.zip"},
          {p2, kP2 + base + "v1.7.0/mizzlet.zip"},
          {github, base + "v1.7.0/mizzlet.zip"}}},
        {"query after the file", off + "?x=1", official, {{official, off + "?x=1"}}},
        {"fragment after the file", off + "#x", official, {{official, off + "#x"}}},
        {"empty tag",
         "https://dl.mizzlet.app/releases//mizzlet.zip",
         official,
         {{official, "https://dl.mizzlet.app/releases//mizzlet.zip"}}},
        {"file in a folder",
         "https://dl.mizzlet.app/releases/v1/a/b.zip",
         official,
         {{official, "https://dl.mizzlet.app/releases/v1/a/b.zip"}}},
        {"tag ..",
         "https://dl.mizzlet.app/releases/../b.zip",
         official,
         {{official, "https://dl.mizzlet.app/releases/../b.zip"}}},
        {"official host outside releases",
         "https://dl.mizzlet.app/latest/m.zip",
         official,
         {{official, "https://dl.mizzlet.app/latest/m.zip"}}},
        {"proxied code-hosting package",
         kP2 + base + "v1/m.zip",
         official,
         {{p1, kP1 + base + "v1/m.zip"}, {p2, kP2 + base + "v1/m.zip"}, {github, base + "v1/m.zip"}}},
        {"found over the second proxy",
         base + "v1/m.zip",
         p2,
         {{p2, kP2 + base + "v1/m.zip"}, {p1, kP1 + base + "v1/m.zip"}, {github, base + "v1/m.zip"}}},
        {"another host",
         "https://elsewhere.example.com/m.zip",
         official,
         {{github, "https://elsewhere.example.com/m.zip"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(update::download_candidates(A, c.url, routes_after(c.found)), c.candidates) << c.name;
}
