#include "update/install.hpp"

#include <map>

#include <gtest/gtest.h>

#include "common/base64.hpp"
#include "fixture.hpp"
#include "update/install_location.hpp"
#include "support/fake_app.hpp"

using namespace mizzlet;
using update_test::reply;

namespace {

const std::string kNewProgram = [] {
    std::string s = std::string(
        "\x7f"
        "ELF",
        4);
    for (int i = 0; s.size() < 200000; ++i) s += static_cast<char>('A' + i % 23);
    return s;
}();
const std::string kOfficialPackage = "https://dl.mizzlet.test/releases/v1.7.0/mizzlet";
const std::string kTwin = "/osmir/mizzlet/releases/download/v1.7.0/mizzlet";

class InstallTest : public ::testing::Test {
protected:
    InstallTest() {
        std::filesystem::create_directories(dir / "bin");
        update_test::write_text(dir / "bin" / "mizzlet", "the old program");
        updater.settings = update_test::test_settings(dir.path(), site.http(), keys.public_key_file());
        updater.log = [this](const std::string& line) { log.push_back(line); };
        // The official manifest offers 1.7.0, signed in the prehashed form unless a test says otherwise.
        serve_everywhere(reply(200, kNewProgram));
        sign_with(keys.sign(kNewProgram));
    }

    void sign_with(const std::string& signature) {
        manifest(update_test::manifest_json("1.7.0", kOfficialPackage, common::base64_encode(signature)));
        signature_ = signature;
    }
    void manifest(const std::string& text) { set("dl.mizzlet.test/latest/latest.json", reply(200, text)); }

    // The package as every candidate serves it: the official address, its twin behind each proxy
    // and on the code-hosting site.
    void serve_everywhere(const update_test::Response& response) {
        for (const auto& key : candidate_keys()) set(key, response);
    }
    static std::vector<std::string> candidate_keys() {
        return {"dl.mizzlet.test/releases/v1.7.0/mizzlet", "mirror1.mizzlet.test/https://code.mizzlet.test" + kTwin,
                "mirror2.mizzlet.test/https://code.mizzlet.test" + kTwin, "code.mizzlet.test" + kTwin};
    }
    void set(const std::string& key, update_test::Response response) {
        std::lock_guard lock(mutex);
        answers[key] = std::move(response);
    }

    // A check's find, as check_for_update stores it.
    void store_found_update() {
        pending->update =
            update::FoundUpdate{{"1.7.0", "notes", kOfficialPackage, signature_}, update::UpdateRoute::official()};
    }

    common::Result<void> install() { return update::install_update(app, *pending, updater); }

    std::vector<nlohmann::json> progress() {
        std::vector<nlohmann::json> out;
        for (const auto& e : app.emitted())
            if (e.name == "update-progress") out.push_back(e.payload);
        return out;
    }

    void expect_program_untouched() {
        EXPECT_EQ(update_test::read_text(dir / "bin" / "mizzlet"), "the old program");
        EXPECT_EQ(app.restarts, 0);
        EXPECT_FALSE(pending->installing);
        EXPECT_FALSE(pending->phase);
        std::error_code ec;
        EXPECT_TRUE(std::filesystem::is_empty(dir / "updates", ec) || ec);  // no package left
    }

    std::mutex mutex;
    std::map<std::string, update_test::Response> answers;
    test_support::TempDir dir;
    update_test::MinisignKeys keys{dir / "keys"};
    update_test::LoopbackSite site{dir.path(), [this](const update_test::Request& r) {
                                       std::lock_guard lock(mutex);
                                       auto it = answers.find(r.host + r.path);
                                       return it == answers.end() ? reply(404, "") : it->second;
                                   }};
    test_support::FakeApp app;
    std::shared_ptr<update::PendingUpdate> pending = std::make_shared<update::PendingUpdate>();
    update::Updater updater;
    std::vector<std::string> log;
    std::string signature_;
    test_support::ScopedEnv no_mirror{"MIZZLET_UPDATE_MIRROR", nullptr};
    test_support::ScopedEnv no_earlier_mirror{"TOVRIN_UPDATE_MIRROR", nullptr};
};

}  // namespace

TEST_F(InstallTest, ASignedPackageInstallsAndTheProgramRestarts) {
    for (bool legacy : {false, true}) {
        update_test::write_text(dir / "bin" / "mizzlet", "the old program");
        app.restarts = 0;
        sign_with(keys.sign(kNewProgram, legacy));
        // No stored update: the installation checks first, without announcing a check result.
        auto installed = install();
        ASSERT_TRUE(installed) << installed.error();
        EXPECT_EQ(update_test::read_text(dir / "bin" / "mizzlet"), kNewProgram);
        EXPECT_EQ(app.restarts, 1);
        EXPECT_FALSE(pending->update);
        EXPECT_FALSE(pending->installing);
        EXPECT_EQ(pending->phase, "restarting");
        EXPECT_EQ(pending->percent, 100);
        EXPECT_FALSE(pending->info);
        EXPECT_TRUE(std::filesystem::is_empty(dir / "updates"));
        EXPECT_TRUE(log.empty());
    }
    for (const auto& e : app.emitted()) EXPECT_EQ(e.name, "update-progress");
}

TEST_F(InstallTest, ProgressEventsComeInOrder) {
    store_found_update();
    ASSERT_TRUE(install());
    const auto events = progress();
    ASSERT_GE(events.size(), 5u);
    const std::size_t chunks = events.size() - 3;
    std::uint64_t last = 0;
    for (std::size_t i = 0; i < chunks; ++i) {
        const auto& e = events[i];
        EXPECT_EQ(e["phase"], "downloading");
        EXPECT_GT(e["downloaded"].get<std::uint64_t>(), last);
        last = e["downloaded"];
        EXPECT_EQ(e["total"], kNewProgram.size());
        EXPECT_EQ(e["percent"], std::min<std::uint64_t>(100, last * 100 / kNewProgram.size()));
        EXPECT_EQ(e["finished"], false);
    }
    EXPECT_EQ(last, kNewProgram.size());
    EXPECT_EQ(events[chunks].dump(),
              R"({"downloaded":0,"finished":false,"percent":100,"phase":"downloading","total":null})");
    EXPECT_EQ(events[chunks + 1].dump(),
              R"({"downloaded":0,"finished":false,"percent":100,"phase":"installing","total":null})");
    EXPECT_EQ(events[chunks + 2].dump(),
              R"({"downloaded":0,"finished":true,"percent":100,"phase":"restarting","total":null})");
    // As the pages receive it, in its own key order.
    EXPECT_EQ(app.emitted().back().sent.dump(),
              R"({"phase":"restarting","downloaded":0,"total":null,"percent":100,"finished":true})");
}

TEST_F(InstallTest, APackageWithoutALengthReportsNoPercent) {
    update_test::Response unannounced = update_test::broken_off(kNewProgram, kNewProgram.size(), false);
    serve_everywhere(unannounced);
    store_found_update();
    ASSERT_TRUE(install());
    const auto events = progress();
    EXPECT_EQ(events.front()["total"], nullptr);
    EXPECT_EQ(events.front()["percent"], nullptr);
}

TEST_F(InstallTest, RefusedPackagesLeaveTheProgramUntouched) {
    std::string tampered = kNewProgram;
    tampered[150000] ^= 0x20;
    const auto second = [](std::string s) { return s.substr(0, s.find('\n', s.find('\n') + 1) + 1); };
    const std::string good = keys.sign(kNewProgram, false, "timestamp:1\tfile:mizzlet");
    const std::string altered_comment =
        second(good) + "trusted comment: timestamp:2\tfile:mizzlet" + good.substr(good.find('\n', second(good).size()));
    update_test::MinisignKeys stranger(dir / "stranger");
    struct Case {
        const char* name;
        update_test::Response served;
        std::string signature;
    };
    const std::vector<Case> cases = {
        {"a byte changed", reply(200, tampered), good},
        {"signed by another key", reply(200, kNewProgram), stranger.sign(kNewProgram)},
        {"trusted comment altered", reply(200, kNewProgram), altered_comment},
        {"cut short without a length", update_test::broken_off(kNewProgram, 100000, false), good},
    };
    for (const auto& c : cases) {
        log.clear();
        serve_everywhere(c.served);
        pending->update = update::FoundUpdate{{"1.7.0", std::nullopt, kOfficialPackage, c.signature},
                                              update::UpdateRoute::official()};
        auto installed = install();
        ASSERT_FALSE(installed) << c.name;
        EXPECT_TRUE(installed.error().starts_with("安装包下载或校验失败: ")) << c.name << ": " << installed.error();
        expect_program_untouched();
        EXPECT_TRUE(pending->update) << c.name;  // kept for another try
        // Every candidate was tried: official, both proxies, direct.
        ASSERT_EQ(log.size(), 4u) << c.name;
        EXPECT_TRUE(log[0].starts_with("[updater] download via '官方专线' (" + kOfficialPackage + ") failed: "))
            << log[0];
        EXPECT_TRUE(log[3].starts_with("[updater] download via 'GitHub 直连' (https://code.mizzlet.test" + kTwin + ")"))
            << log[3];
    }
}

TEST_F(InstallTest, AFailedCandidateGivesWayToTheNext) {
    store_found_update();
    set(candidate_keys()[0], reply(404, ""));
    set(candidate_keys()[1], update_test::broken_off(kNewProgram, 120000, true));
    ASSERT_TRUE(install());
    EXPECT_EQ(log.size(), 2u);
    EXPECT_NE(log[0].find("HTTP status 404"), std::string::npos) << log[0];
    // The broken-off candidate's count starts again from 0 with the next one.
    std::vector<std::uint64_t> counts;
    for (const auto& e : progress())
        if (e["phase"] == "downloading" && e["downloaded"] != 0) counts.push_back(e["downloaded"]);
    auto restart = std::adjacent_find(counts.begin(), counts.end(), std::greater_equal<>());
    ASSERT_NE(restart, counts.end());
    EXPECT_LE(*restart, 120000u);
    EXPECT_LT(*(restart + 1), *restart);
    EXPECT_EQ(counts.back(), kNewProgram.size());
    const auto asked = site.server.requests();
    EXPECT_EQ(asked.size(), 3u);  // the 404, the broken one, the second proxy
}

TEST_F(InstallTest, NothingToInstall) {
    // The check finds no newer version: no progress at all.
    manifest(update_test::manifest_json("1.6.12", kOfficialPackage, "QQ=="));
    EXPECT_EQ(install(), common::Result<void>(std::unexpected(std::string("当前已是最新版本"))));
    EXPECT_TRUE(app.emitted().empty());
    expect_program_untouched();

    // Every route fails: the last route's own text.
    answers.clear();
    auto installed = install();
    ASSERT_FALSE(installed);
    EXPECT_TRUE(installed.error().starts_with("HTTP status 404 from https://code.mizzlet.test/")) << installed.error();
    expect_program_untouched();
}

// Under a system prefix nothing is asked of any route and nothing is downloaded: the reason
// comes back for the page to show beside the download page.
TEST_F(InstallTest, ASystemInstallationIsLeftAlone) {
    updater.settings.install_target = {"/usr/bin/mizzlet", {"/usr/lib/mizzlet/libmizzlet-desktop.so"}, 0};
    store_found_update();
    EXPECT_EQ(install(),
              common::Result<void>(std::unexpected(*update::manual_update_reason(updater.settings.install_target))));
    EXPECT_TRUE(site.server.requests().empty());
    EXPECT_TRUE(app.emitted().empty());
    EXPECT_TRUE(pending->update);  // still offered, for the download page
    expect_program_untouched();
}

TEST_F(InstallTest, TheInstallStepAndTheRestartCanFail) {
    std::vector<std::filesystem::path> handed;
    updater.install = [&](const update::UpdaterSettings&, const update::Update& update,
                          const std::filesystem::path& package) {
        handed.push_back(package);
        EXPECT_EQ(update.version, "1.7.0");
        EXPECT_EQ(update_test::read_text(package), kNewProgram);  // verified, in the download folder
        return common::Result<void>(std::unexpected(std::string("disk full")));
    };
    store_found_update();
    EXPECT_EQ(install(), common::Result<void>(std::unexpected(std::string("自动安装失败: disk full"))));
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(handed[0]));
    expect_program_untouched();
    EXPECT_TRUE(pending->update);
    EXPECT_EQ(progress().back()["phase"], "installing");

    updater.install = update::install_verified_package;
    app.restart_result = std::unexpected(std::string("restart failed: no such file"));
    auto installed = install();
    EXPECT_EQ(installed, common::Result<void>(std::unexpected(
                             std::string("更新已安装，但无法重新启动 Mizzlet: restart failed: no such file"))));
    EXPECT_EQ(update_test::read_text(dir / "bin" / "mizzlet"), kNewProgram);
    EXPECT_FALSE(pending->installing);
}
