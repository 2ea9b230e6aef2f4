// The readers that only offer candidates: Trae, Doubao, WorkBuddy and Kiro.
#include <gtest/gtest.h>

#include "account_fixture.hpp"
#include "ai_quota/accounts/doubao_accounts.hpp"
#include "ai_quota/accounts/kiro_accounts.hpp"
#include "ai_quota/accounts/trae_accounts.hpp"
#include "ai_quota/accounts/workbuddy_accounts.hpp"
#include "temp_home.hpp"

using namespace mizzlet;
using namespace mizzlet::ai_quota;
using namespace mizzlet::quota_test;
using test_support::QuotaHome;

namespace {

fs::path trae_storage(const QuotaHome& home, const char* edition) {
    return home.path() / ".config" / edition / "User" / "globalStorage" / "storage.json";
}

fs::path workbuddy_file(const QuotaHome& home) { return home.path() / ".wb-switch" / "credit_usage_snapshots.json"; }
fs::path kiro_token(const QuotaHome& home) { return home.path() / ".aws" / "sso" / "cache" / "kiro-auth-token.json"; }

}  // namespace

TEST(QuotaCandidateAccounts, TraeEditions) {
    struct Case {
        const char* name;
        const char* storage;
        bool item;
        const char* plan;
        const char* label;
    } cases[] = {
        {"entitlement as the text of an object",
         R"({"iCubeServerData://icube.cloudide":"{\"entitlementInfo\":{\"identityStr\":\" Pro \"}}"})", true, "Pro",
         "Trae 本地登录"},
        {"entitlement as an object",
         R"({"iCubeServerData://icube.cloudide":{"entitlementInfo":{"identityStr":"Pro"}}})", true, "Pro",
         "Trae 本地登录"},
        {"entitlement text that does not parse", R"({"iCubeServerData://icube.cloudide":"{not json"})", true, "已登录",
         "Trae 本地登录"},
        {"identities: the first in byte order",
         R"({"iCubeAuthInfo://icube-dc:abcdefghijk":{"token":"SECRET"},"iCubeAuthInfo://icube-dc:0123456789":"SECRET"})",
         true, "已登录", "ID 01234567"},
        {"a key that is only the prefix", R"({"iCubeAuthInfo://icube-dc:":"SECRET"})", true, "已登录", "Trae 本地登录"},
        {"a list", R"([])", true, "已登录", "Trae 本地登录"},
        {"not JSON", R"({"a":)", false, "", ""},
    };
    for (const auto& c : cases) {
        QuotaHome home;
        write_file(trae_storage(home, "Trae"), c.storage);
        auto found = discover_trae(input_for(home.path()));
        EXPECT_TRUE(found.shown.empty());
        ASSERT_EQ(found.candidates.size(), c.item ? 1u : 0u) << c.name;
        if (!c.item) continue;
        const QuotaItem& item = found.candidates[0];
        EXPECT_EQ(item.plan, c.plan) << c.name;
        EXPECT_EQ(item.account_label, c.label) << c.name;
        EXPECT_EQ(item.id, "trae") << c.name;
        EXPECT_EQ(item.name, "Trae") << c.name;
        EXPECT_TRUE(item.is_active) << c.name;
    }

    QuotaHome both;
    write_file(trae_storage(both, "Trae"), "{}");
    write_file(trae_storage(both, "Trae CN"), "{}");
    auto found = discover_trae(input_for(both.path()));
    ASSERT_EQ(found.candidates.size(), 2u);
    EXPECT_EQ(found.candidates[0].id, "trae-cn");
    EXPECT_EQ(found.candidates[0].name, "Trae CN");
    EXPECT_EQ(found.candidates[1].id, "trae");
    EXPECT_EQ(found.candidates[1].provider, "trae");
}

TEST(QuotaCandidateAccounts, TraeCredentialsStayUnread) {
    QuotaHome home;
    write_file(
        trae_storage(home, "Trae"),
        R"({"iCubeAuthInfo://icube-dc:user123456":"{\"token\":\"SECRET-TOKEN\"}","iCubeServerData://icube.cloudide":{}})");
    auto storage = read_trae_storage(trae_storage(home, "Trae"));
    ASSERT_TRUE(storage.has_value());
    EXPECT_EQ(storage->label, "ID user1234");
    EXPECT_EQ(storage->plan, "已登录");
}

TEST(QuotaCandidateAccounts, DoubaoWhenInstalled) {
    QuotaHome home;
    EXPECT_TRUE(discover_doubao(input_for(home.path())).candidates.empty());
    fs::create_directories(home.path() / ".config" / "DoubaoWork");
    auto found = discover_doubao(input_for(home.path()));
    ASSERT_EQ(found.candidates.size(), 1u);
    EXPECT_EQ(found.candidates[0].id, "doubao");
    EXPECT_EQ(found.candidates[0].account_label, "豆包桌面端");
    EXPECT_EQ(found.candidates[0].cycle, "daily");
}

TEST(QuotaCandidateAccounts, WorkBuddySnapshotRecords) {
    auto read = read_workbuddy_snapshots(R"([{"accountId":"u1","total":10,"extra":[1]},["u2","Two",1.5,3,7,"pro"]])");
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), 2u);
    EXPECT_EQ((*read)[0].account_id, "u1");
    EXPECT_EQ((*read)[0].ts, 0u);
    EXPECT_EQ((*read)[1].account_name, "Two");
    EXPECT_DOUBLE_EQ((*read)[1].remaining, 1.5);
    EXPECT_EQ((*read)[1].ts, 7u);
    EXPECT_TRUE(read_workbuddy_snapshots("[]")->empty());
    EXPECT_EQ((*read_workbuddy_snapshots(R"([{"accountId":"a"}])"))[0].total, 0);
    for (const char* bad : {R"({"accountId":"a"})", R"([{"accountName":null}])", R"([{"ts":-1}])", R"([{"ts":1.5}])",
                            R"([{"total":"10"}])", R"([{"accountId":"a","accountId":"b"}])"})
        EXPECT_FALSE(read_workbuddy_snapshots(bad).has_value()) << bad;
}

TEST(QuotaCandidateAccounts, WorkBuddyAccounts) {
    QuotaHome home;
    write_file(workbuddy_file(home), R"([
        {"accountId":"u1","accountName":"","variant":"pro","total":1000,"remaining":250,"ts":0},
        {"accountId":"abcdefghijklmnopqrst","remaining":2.5,"total":10,"ts":1700000000000},
        {"accountId":"   ","total":10},
        {"accountId":"u3","accountName":" Team-A ","remaining":30,"total":10,"variant":"straße"},
        {"accountId":"u4","remaining":-5,"total":10},
        {"accountId":"u5","remaining":3.5,"total":10},
        {"accountId":"u6","remaining":3,"total":0},
        {"accountId":"u1","total":1000,"remaining":0}
    ])");
    auto found = discover_workbuddy(input_for(home.path()));
    EXPECT_TRUE(found.shown.empty());
    struct Expected {
        const char* id;
        const char* label;
        const char* plan;
        double remaining;
        const char* usage;
        std::uint64_t last_seen;
        bool active;
    } expected[] = {
        {"workbuddy::u1", "u1", "积分快照 (PRO)", 25, "余 250 / 1000 积分", kNow, true},
        {"workbuddy::abcdefghijklmnopqrst", "abcdefgh", "积分快照", 25, "余 2 / 10 积分", 1'700'000'000'000, false},
        {"workbuddy::u3", "Team-A", "积分快照 (STRASSE)", 100, "余 30 / 10 积分", kNow, false},
        {"workbuddy::u4", "u4", "积分快照", 0, "余 -5 / 10 积分", kNow, false},
        {"workbuddy::u5", "u5", "积分快照", 35, "余 4 / 10 积分", kNow, false},
        {"workbuddy::u1", "u1", "积分快照", 0, "余 0 / 1000 积分", kNow, false},
    };
    ASSERT_EQ(found.candidates.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const QuotaItem& item = found.candidates[i];
        const Expected& e = expected[i];
        EXPECT_EQ(item.id, e.id) << i;
        EXPECT_EQ(item.account_label, e.label) << i;
        EXPECT_EQ(item.plan, e.plan) << i;
        EXPECT_DOUBLE_EQ(item.remaining_pct, e.remaining) << i;
        EXPECT_EQ(item.usage_detail, e.usage) << i;
        EXPECT_EQ(item.last_seen_ms, e.last_seen) << i;
        EXPECT_EQ(item.is_active, e.active) << i;
        EXPECT_TRUE(item.quota_known) << i;
        EXPECT_EQ(item.source, "local-live") << i;
        EXPECT_EQ(item.data_origin, "wb-switch") << i;
    }
    write_file(workbuddy_file(home), R"([{"accountId":"u1","total":10,"ts":-1}])");
    EXPECT_TRUE(discover_workbuddy(input_for(home.path())).candidates.empty());
}

TEST(QuotaCandidateAccounts, KiroLoginRecord) {
    auto same = read_kiro_auth_meta(R"({"auth_method":"social","provider":"Google","accessToken":"SECRET"})");
    auto camel = read_kiro_auth_meta(R"({"authMethod":"social","provider":"Google"})");
    ASSERT_TRUE(same && camel);
    EXPECT_EQ(same->auth_method, camel->auth_method);
    EXPECT_EQ(same->provider, "Google");
    EXPECT_FALSE(read_kiro_auth_meta(R"({"authMethod":"a","auth_method":"b"})").has_value());
    EXPECT_FALSE(read_kiro_auth_meta(R"({"region":5})").has_value());
    EXPECT_FALSE(read_kiro_auth_meta(R"({"refreshToken":"a","refreshToken":"b"})").has_value());
    auto no_region = read_kiro_auth_meta(R"({"region":null})");
    ASSERT_TRUE(no_region.has_value());
    EXPECT_FALSE(no_region->region.has_value());
    EXPECT_EQ(read_kiro_auth_meta(R"(["AWS","IdC","eu-west-1"])")->region, "eu-west-1");
}

TEST(QuotaCandidateAccounts, KiroWhenInstalled) {
    struct Case {
        const char* name;
        const char* token;  // nullptr: no login cache
        int identities;     // -1: no .kiro folder
        const char* label;
        const char* plan;
        std::uint32_t extra;
    } cases[] = {
        {"social sign-in", R"({"auth_method":"social","provider":"Google","region":"us-east-1","accessToken":"x"})", -1,
         "Google · social", "AWS us-east-1", 0},
        {"provider alone", R"({"provider":"Google"})", -1, "Google", "已安装", 0},
        {"a method without a provider", R"({"authMethod":"IdC"})", -1, "Kiro 本地", "已安装", 0},
        {"an unreadable cache", R"({"provider":1})", 0, "Kiro 本地", "已安装", 0},
        {"only the folder, three identities", nullptr, 3, "Kiro 本地", "已安装", 2},
        {"one identity", nullptr, 1, "Kiro 本地", "已安装", 0},
    };
    for (const auto& c : cases) {
        QuotaHome home;
        if (c.token) write_file(kiro_token(home), c.token);
        if (c.identities >= 0) fs::create_directories(home.path() / ".kiro");
        for (int i = 0; i < c.identities; ++i)
            fs::create_directories(home.path() / ".kiro" / "identities" / std::to_string(i));
        if (c.identities > 0) write_file(home.path() / ".kiro" / "identities" / "note.txt", "x");
        auto found = discover_kiro(input_for(home.path()));
        ASSERT_EQ(found.candidates.size(), 1u) << c.name;
        const QuotaItem& item = found.candidates[0];
        EXPECT_EQ(item.account_label, c.label) << c.name;
        EXPECT_EQ(item.plan, c.plan) << c.name;
        EXPECT_EQ(item.extra_accounts_count, c.extra) << c.name;
        EXPECT_EQ(item.id, "kiro") << c.name;
    }
    QuotaHome none;
    fs::create_directories(none.path() / "elsewhere" / "identities" / "a");
    EXPECT_TRUE(discover_kiro(input_for(none.path())).candidates.empty());
}
