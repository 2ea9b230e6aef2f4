#include "update/check.hpp"

#include <map>

#include <gtest/gtest.h>

#include <algorithm>

#include "fixture.hpp"
#include "update/install_location.hpp"
#include "support/fake_app.hpp"
#include "support/free_port.hpp"

using namespace mizzlet;
using update::UpdateCheckResult;
using update_test::reply;

namespace {

const std::string kReleasePath = "/osmir/mizzlet/releases/latest/download/latest.json";
const std::string kProxiedPath = "/https://code.mizzlet.test" + kReleasePath;

class CheckTest : public ::testing::Test {
protected:
    CheckTest() {
        updater.settings = update_test::test_settings(dir.path(), site.http(), "unused here");
        updater.log = [this](const std::string& line) { log.push_back(line); };
        app.manage(pending);
    }

    // What each host answers at its manifest address; anything else is a 404.
    void answer(const std::string& host, update_test::Response response) {
        std::lock_guard lock(mutex);
        answers[host] = std::move(response);
    }

    std::string manifest(const std::string& version) {
        return update_test::manifest_json(version, "https://dl.mizzlet.test/releases/v" + version + "/mizzlet", "QQ==");
    }

    UpdateCheckResult check() { return update::check_for_update(app, *pending, updater); }

    update_test::Response serve(const update_test::Request& r) {
        std::lock_guard lock(mutex);
        const bool manifest_path = (r.host == "dl.mizzlet.test" && r.path == "/latest/latest.json") ||
                                   (r.host == "code.mizzlet.test" && r.path == kReleasePath) ||
                                   (r.host.starts_with("mirror") && r.path == kProxiedPath) ||
                                   (r.host == "env-mirror.mizzlet.test" && r.path == "/gh" + kProxiedPath);
        auto it = answers.find(r.host);
        if (!manifest_path || it == answers.end()) return reply(404, "");
        return it->second;
    }

    std::mutex mutex;
    std::map<std::string, update_test::Response> answers;
    test_support::TempDir dir;
    update_test::LoopbackSite site{dir.path(), [this](const update_test::Request& r) { return serve(r); }};
    test_support::FakeApp app;
    std::shared_ptr<update::PendingUpdate> pending = std::make_shared<update::PendingUpdate>();
    update::Updater updater;
    std::vector<std::string> log;
    test_support::ScopedEnv no_mirror{"MIZZLET_UPDATE_MIRROR", nullptr};
    test_support::ScopedEnv no_earlier_mirror{"TOVRIN_UPDATE_MIRROR", nullptr};
};

UpdateCheckResult failed(const char* message) {
    return {false, "1.6.12", std::nullopt, std::nullopt, std::nullopt, message, std::nullopt};
}

}  // namespace

TEST_F(CheckTest, FindsANewerVersionOnTheFirstRouteThatAnswers) {
    answer("dl.mizzlet.test", reply(200, manifest("1.7.0")));
    const UpdateCheckResult result = check();
    EXPECT_EQ(result,
              (UpdateCheckResult{true, "1.6.12", "1.7.0", "Fixes", "官方专线", "发现新版本 v1.7.0", std::nullopt}));
    ASSERT_TRUE(pending->update);
    EXPECT_EQ(pending->update->update.url, "https://dl.mizzlet.test/releases/v1.7.0/mizzlet");
    EXPECT_EQ(pending->update->route, update::UpdateRoute::official());
    EXPECT_EQ(pending->info, result);
    EXPECT_EQ(site.server.requests().size(), 1u);  // later routes are not asked
    EXPECT_TRUE(log.empty());
    const auto events = app.emitted();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "update-status");
    EXPECT_EQ(
        events[0].sent.dump(),
        R"({"available":true,"current":"1.6.12","version":"1.7.0","notes":"Fixes","source":"官方专线","message":"发现新版本 v1.7.0","download_page":null})");
}

TEST_F(CheckTest, AStalledOfficialRouteFallsThroughToTheFirstProxy) {
    updater.settings.official_timeout = update_test::kStallDeadline;
    answer("dl.mizzlet.test", update_test::stall());
    answer("mirror1.mizzlet.test", reply(200, manifest("1.7.0")));
    const UpdateCheckResult result = check();
    EXPECT_EQ(result.source, "镜像加速");
    EXPECT_TRUE(result.available);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].starts_with("[updater] route '官方专线' (https://dl.mizzlet.test/latest/latest.json) failed: "))
        << log[0];
    EXPECT_NE(log[0].find("timed out"), std::string::npos) << log[0];
    EXPECT_EQ(pending->update->route, update::UpdateRoute::mirror(update_test::kProxy1));
}

// The program installed under a system prefix: the update is announced with the reason it is
// not installed here and the page to download it from.
TEST_F(CheckTest, AnUpdateForASystemInstallationPointsToTheDownloadPage) {
    updater.settings.install_target = {"/usr/local/bin/mizzlet", {"/usr/local/lib/mizzlet/libmizzlet-desktop.so"}, 0};
    answer("dl.mizzlet.test", reply(200, manifest("1.7.0")));
    const UpdateCheckResult result = check();
    EXPECT_TRUE(result.available);
    EXPECT_EQ(result.version, "1.7.0");
    EXPECT_EQ(result.message, update::manual_update_reason(updater.settings.install_target));
    EXPECT_EQ(result.download_page, update_test::kRepository + std::string("/releases"));
    EXPECT_EQ(app.emitted().back().sent["download_page"], *result.download_page);
}

TEST_F(CheckTest, NoNewerVersionClearsAnEarlierFind) {
    answer("dl.mizzlet.test", reply(200, manifest("1.7.0")));
    ASSERT_TRUE(check().available);
    for (const char* version : {"1.6.12", "1.6.0"}) {
        answer("dl.mizzlet.test", reply(200, manifest(version)));
        EXPECT_EQ(check(), (UpdateCheckResult{false, "1.6.12", std::nullopt, std::nullopt, "官方专线", "已是最新版本",
                                              std::nullopt}));
        EXPECT_FALSE(pending->update);
    }
}

TEST_F(CheckTest, FailedChecksSayWhyByKindAndKeepAnEarlierFind) {
    answer("dl.mizzlet.test", reply(200, manifest("1.7.0")));
    ASSERT_TRUE(check().available);

    // Every route stalls: the timeout message.
    for (const char* host : {"dl.mizzlet.test", "mirror1.mizzlet.test", "mirror2.mizzlet.test", "code.mizzlet.test"})
        answer(host, update_test::stall());
    const auto answering = updater.settings;
    updater.settings.official_timeout = updater.settings.route_timeout = update_test::kStallDeadline;
    EXPECT_EQ(check(), failed("连接更新服务器超时，请稍后重试"));
    updater.settings = answering;
    ASSERT_EQ(log.size(), 1u);  // one line for the whole check, naming each route
    for (const char* host : {"dl.mizzlet.test", "mirror1.mizzlet.test", "mirror2.mizzlet.test", "code.mizzlet.test"})
        EXPECT_NE(log[0].find(host), std::string::npos) << log[0];
    EXPECT_EQ(std::count(log[0].begin(), log[0].end(), ';'), 3) << log[0];
    ASSERT_TRUE(pending->update);
    EXPECT_EQ(pending->update->update.version, "1.7.0");
    EXPECT_EQ(pending->info, failed("连接更新服务器超时，请稍后重试"));

    // Every route answers 404: there is no release online.
    answers.clear();
    EXPECT_EQ(check(), failed("已是最新版本（暂无线上更新包）"));
    // A newer release without a package for this system is the same to the user.
    answer("code.mizzlet.test",
           reply(200, R"({"version":"1.8.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})"));
    EXPECT_EQ(check(), failed("已是最新版本（暂无线上更新包）"));

    // A broken manifest or a server error is a failure, never "latest".
    answer("code.mizzlet.test", reply(200, "<html>release notes</html>"));
    EXPECT_EQ(check(), failed("无法连接更新服务器，请检查网络"));
    answer("code.mizzlet.test", reply(503, "release pending"));
    EXPECT_EQ(check(), failed("无法连接更新服务器，请检查网络"));
    // ... though its text names the release manifest's address.
    EXPECT_NE(log.back().find("/releases/latest/download/latest.json) failed: HTTP status 503 from https://"),
              std::string::npos)
        << log.back();
    EXPECT_TRUE(pending->update);
    EXPECT_EQ(app.emitted().size(), 6u);  // one "update-status" per check
}

TEST_F(CheckTest, ARefusedConnectionCannotReachTheServer) {
    updater.settings.http = site.http_to(test_support::free_port());
    EXPECT_EQ(check(), failed("无法连接更新服务器，请检查网络"));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(std::count(log[0].begin(), log[0].end(), ';'), 3) << log[0];  // four routes, one line
}

TEST_F(CheckTest, AnEnvironmentMirrorIsAskedFirst) {
    test_support::ScopedEnv mirror("MIZZLET_UPDATE_MIRROR", " https://env-mirror.mizzlet.test/gh ");
    answer("env-mirror.mizzlet.test", reply(200, manifest("2.0.0")));
    answer("dl.mizzlet.test", reply(200, manifest("1.7.0")));
    const UpdateCheckResult result = check();
    EXPECT_EQ(result.version, "2.0.0");
    EXPECT_EQ(result.source, "镜像加速");
    ASSERT_EQ(site.server.requests().size(), 1u);
    EXPECT_EQ(site.server.requests()[0].path, "/gh" + kProxiedPath);
    EXPECT_EQ(pending->update->route, update::UpdateRoute::mirror("https://env-mirror.mizzlet.test/gh/"));
}
