#include "update/commands.hpp"

#include <future>

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "support/fake_app.hpp"
#include "support/free_port.hpp"
#include "update/link_guard.hpp"
#include "update/pending_update.hpp"

using namespace mizzlet;
using nlohmann::ordered_json;

namespace {

struct Answer {
    bool ok = false;
    ordered_json value;
};

class UpdateCommandsTest : public ::testing::Test {
protected:
    UpdateCommandsTest() {
        update::manage_update_states(app);
        // Nothing here reaches the network: every route is a refused loopback port.
        update::HttpSettings http;
        http.connect_to = {":443:127.0.0.1:" + std::to_string(test_support::free_port())};
        http.environment_proxy = false;
        auto& updater = *app.state<update::Updater>();
        updater.settings = update_test::test_settings(dir.path(), http, "unused");
        updater.log = [](const std::string&) {};
        app.state<update::LinkGuard>()->opener = [this](const std::string& url) -> common::Result<void> {
            opened.push_back(url);
            return {};
        };
    }

    Answer call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
        static const auto table = update::update_commands();
        auto promise = std::make_shared<std::promise<Answer>>();
        auto answered = promise->get_future();
        shell::CommandCall c{name, std::move(args), false, "updater",
                             shell::Reply([promise](bool ok, ordered_json value) {
                                 promise->set_value({ok, std::move(value)});
                             })};
        EXPECT_TRUE(shell::dispatch_from(table, app, std::move(c)));
        return answered.get();
    }

    test_support::TempDir dir;
    test_support::FakeApp app;
    std::vector<std::string> opened;
};

}  // namespace

TEST_F(UpdateCommandsTest, SnapshotKeepsItsKeysInOrder) {
    EXPECT_EQ(call("get_updater_snapshot").value.dump(),
              R"({"current":"1.6.12","info":null,"installing":false,"phase":null,"percent":null,"auto_check":false})");
    auto& pending = *app.state<update::PendingUpdate>();
    pending.info =
        update::UpdateCheckResult{true, "1.6.12", "1.7.0", std::nullopt, "镜像加速", "发现新版本 v1.7.0", std::nullopt};
    pending.installing = true;
    pending.phase = "downloading";
    pending.percent = 64;
    EXPECT_EQ(
        call("get_updater_snapshot").value.dump(),
        R"({"current":"1.6.12","info":{"available":true,"current":"1.6.12","version":"1.7.0","notes":null,)"
        R"("source":"镜像加速","message":"发现新版本 v1.7.0","download_page":null},"installing":true,"phase":"downloading","percent":64,"auto_check":false})");
}

TEST_F(UpdateCommandsTest, TheTrayChecksUnlessAnUpdateWasFound) {
    auto& pending = *app.state<update::PendingUpdate>();
    EXPECT_TRUE(update::choose_tray_auto_check(pending));
    pending.info = update::UpdateCheckResult{false, "1.6.12", {}, {}, {}, "已是最新版本", {}};
    EXPECT_TRUE(update::choose_tray_auto_check(pending));
    pending.info->available = true;
    EXPECT_FALSE(update::choose_tray_auto_check(pending));
    EXPECT_FALSE(pending.auto_check);
}

TEST_F(UpdateCommandsTest, CheckAndInstallAnswerThroughTheTable) {
    Answer checked = call("check_for_update");
    ASSERT_TRUE(checked.ok);
    EXPECT_EQ(checked.value["message"], "无法连接更新服务器，请检查网络");
    EXPECT_EQ(app.emitted().back().name, "update-status");
    Answer installed = call("install_update");
    EXPECT_FALSE(installed.ok);
    EXPECT_TRUE(installed.value.get<std::string>().starts_with("Failed to connect")) << installed.value;
    EXPECT_FALSE(app.state<update::PendingUpdate>()->installing);
}

TEST_F(UpdateCommandsTest, OpenExternalUrl) {
    Answer opened_ok = call("open_external_url", {{"url", "https://mizzlet.app/workshop"}});
    EXPECT_TRUE(opened_ok.ok);
    EXPECT_EQ(opened_ok.value, nullptr);
    Answer refused = call("open_external_url", {{"url", "https://mizzlet.app.evil.example/"}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "不允许打开该链接");
    Answer missing = call("open_external_url");
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.value.get<std::string>().find("url"), std::string::npos);
    EXPECT_EQ(opened, std::vector<std::string>{"https://mizzlet.app/workshop"});
}
