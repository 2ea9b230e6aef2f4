#include "update/manifest.hpp"

#include <gtest/gtest.h>

#include "common/base64.hpp"

using namespace mizzlet;
using update::UpdateFailure;

namespace {

const common::SemVer kRunning = *common::parse_semver("1.6.12");
const std::string kSig = "untrusted comment: x\nRUQ=\ntrusted comment: y\nQQ==\n";

std::string manifest(const std::string& version, const std::string& platforms) {
    return R"({"version":")" + version + R"(","notes":"- one\n- two","pub_date":"2025-01-01T00:00:00Z","platforms":)" +
           platforms + "}";
}

std::string linux_entry(const std::string& signature) {
    return R"({"linux-x86_64":{"url":"https://dl.mizzlet.app/releases/v2/m.zip","signature":")" + signature + R"("}})";
}

}  // namespace

TEST(UpdateManifest, VersionsComparedAsSemanticVersions) {
    struct Case {
        const char* candidate;
        bool newer;
    };
    const std::vector<Case> cases = {
        {"1.6.13", true},      {"1.7.0", true},        {"2.0.0", true},           {"1.10.0", true},
        {"1.6.12", false},     {"1.6.11", false},      {"1.6.2", false},          {"0.99.99", false},
        {"1.6.13-rc.1", true}, {"1.6.12-rc.1", false}, {"1.6.12+rebuild", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(update::is_newer_version(*common::parse_semver(c.candidate), kRunning), c.newer) << c.candidate;
    // A pre-release is below its release.
    EXPECT_TRUE(update::is_newer_version(*common::parse_semver("2.0.0"), *common::parse_semver("2.0.0-rc.2")));
}

TEST(UpdateManifest, ReadsTheUpdateForThisSystem) {
    const std::string file = "untrusted comment: signature\nRUQ=\ntrusted comment: t\nQQ==\n";
    for (const std::string& signature :
         {common::base64_encode(file),
          std::string("untrusted comment: signature\\nRUQ=\\ntrusted comment: t\\nQQ==\\n")}) {
        auto read = update::read_manifest(manifest("v1.7.0", linux_entry(signature)), kRunning);
        ASSERT_TRUE(read && *read) << (read ? "no update" : read.error().text);
        EXPECT_EQ((*read)->version, "1.7.0");
        EXPECT_EQ((*read)->notes, "- one\n- two");
        EXPECT_EQ((*read)->url, "https://dl.mizzlet.app/releases/v2/m.zip");
        EXPECT_EQ((*read)->signature, file);
    }
}

TEST(UpdateManifest, NoUpdateAndFailures) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<UpdateFailure::Kind> failure;  // none: no update
    };
    const std::string entry = linux_entry(common::base64_encode(kSig));
    const std::vector<Case> cases = {
        {"same version", manifest("1.6.12", entry), std::nullopt},
        {"lower version", manifest("1.5.0", entry), std::nullopt},
        {"same version without our package", manifest("1.6.12", R"({"windows-x86_64":{}})"), std::nullopt},
        {"newer without our package", manifest("1.7.0", R"({"windows-x86_64":{"url":"u","signature":"s"}})"),
         UpdateFailure::Kind::NotFound},
        {"not JSON", "<html>", UpdateFailure::Kind::Other},
        {"repeated key", R"({"version":"1.7.0","version":"1.8.0"})", UpdateFailure::Kind::Other},
        {"version not semantic", manifest("1.7", entry), UpdateFailure::Kind::Other},
        {"version a number", R"({"version":2,"platforms":{}})", UpdateFailure::Kind::Other},
        {"no platforms", R"({"version":"1.7.0"})", UpdateFailure::Kind::Other},
        {"signature neither text nor base64", manifest("1.7.0", linux_entry("!!")), UpdateFailure::Kind::Other},
        {"no url", manifest("1.7.0", R"({"linux-x86_64":{"signature":"QQ=="}})"), UpdateFailure::Kind::Other},
        {"notes not text", R"({"version":"1.7.0","notes":3,"platforms":)" + entry + "}", UpdateFailure::Kind::Other},
    };
    for (const auto& c : cases) {
        auto read = update::read_manifest(c.text, kRunning);
        if (!c.failure) {
            ASSERT_TRUE(read) << c.name << ": " << read.error().text;
            EXPECT_FALSE(*read) << c.name;
        } else {
            ASSERT_FALSE(read) << c.name;
            EXPECT_EQ(read.error().kind, *c.failure) << c.name << ": " << read.error().text;
        }
    }
    // Notes may be null.
    auto read = update::read_manifest(R"({"version":"1.7.0","notes":null,"platforms":)" + entry + "}", kRunning);
    ASSERT_TRUE(read && *read);
    EXPECT_FALSE((*read)->notes);
}
