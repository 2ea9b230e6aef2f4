// Start at login end to end below the pages: switching the real XDG entry on and off, the block
// reasons, the service's failures as error records, the events every attempt sends, the tray's
// toggle and mark, and the two commands as the dispatcher runs them.
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "autostart/desktop_entry.hpp"
#include "autostart/login_launch.hpp"
#include "common/files.hpp"
#include "support/fake_app.hpp"
#include "support/temp_dir.hpp"

using namespace mizzlet;
using autostart::LoginLaunch;
using autostart::LoginService;
using nlohmann::json;

namespace {

constexpr char kScratch[] = "/var/scratch";

struct Fixture {
    test_support::TempHome home;
    test_support::FakeApp app;
    std::shared_ptr<LoginLaunch> launch = std::make_shared<LoginLaunch>();
    std::optional<std::filesystem::path> executable = std::filesystem::path("/opt/Mizzlet Apps/mizzlet");
    std::string temp_folder = kScratch;
    bool launched = false;

    Fixture() {
        launch->executable = [this] { return executable; };
        launch->service = autostart::xdg_login_service(launch->executable);
        launch->temp_folder = [this] { return temp_folder; };
        launch->launched = [this] { return launched; };
        app.manage(launch);
    }

    std::filesystem::path entry() const { return home / ".config/autostart/com.osmir.mizzlet.desktop"; }

    std::vector<json> changes() {
        std::vector<json> out;
        for (const auto& e : app.emitted())
            if (e.name == "autostart-changed") out.push_back(e.payload);
        return out;
    }
    std::vector<json> errors() {
        std::vector<json> out;
        for (const auto& e : app.emitted())
            if (e.name == "autostart-error") out.push_back(e.payload);
        return out;
    }
};

json state_json(bool enabled, const char* block = nullptr) {
    json s = {{"supported", true},
              {"enabled", enabled},
              {"launchedByAutostart", false},
              {"canEnable", block == nullptr},
              {"blockReason", nullptr},
              {"blockMessage", nullptr},
              {"blockMessageEn", nullptr}};
    if (block) s["blockReason"] = block;
    return s;
}

// Runs a command as the dispatcher does and waits, bounded, for its one answer.
std::pair<bool, shell::ReplyValue> call(shell::App& app, const std::string& name, json args = json::object()) {
    auto table = autostart::autostart_commands();
    auto answered = std::make_shared<std::promise<std::pair<bool, shell::ReplyValue>>>();
    shell::CommandCall c{name, std::move(args), false, "main", shell::Reply([answered](bool ok, shell::ReplyValue v) {
                             answered->set_value({ok, std::move(v)});
                         })};
    auto reply = answered->get_future();
    EXPECT_TRUE(shell::dispatch_from(table, app, std::move(c)));
    if (reply.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return {false, "no reply"};
    return reply.get();
}

}  // namespace

TEST(LoginLaunch, SwitchingTheRealEntryOnAndOff) {
    Fixture f;
    enum class Step { On, Off, DesktopHidesIt };
    struct Case {
        Step step;
        bool enabled_after;
        bool file_after;
    };
    const Case steps[] = {
        {Step::On, true, true},    {Step::On, true, true},    {Step::Off, false, false},
        {Step::Off, false, false}, {Step::On, true, true},    {Step::DesktopHidesIt, false, true},
        {Step::On, true, true},    {Step::Off, false, false},
    };
    for (const Case& c : steps) {
        const auto before = f.changes().size();
        if (c.step == Step::DesktopHidesIt) {
            auto text = common::read_file(f.entry());
            ASSERT_TRUE(text);
            ASSERT_TRUE(common::write_file_replacing(f.entry(), *text + "Hidden=true\n"));
        } else {
            auto done = autostart::set_autostart_job(f.app, c.step == Step::On);
            ASSERT_TRUE(done) << done.error().code << " " << done.error().message;
            EXPECT_EQ(done->enabled, c.enabled_after);
            // Every attempt tells the pages the state it ends with.
            ASSERT_EQ(f.changes().size(), before + 1);
            EXPECT_EQ(f.changes().back(), state_json(c.enabled_after));
        }
        EXPECT_EQ(autostart::autostart_state(f.app).enabled, c.enabled_after);
        EXPECT_EQ(std::filesystem::exists(f.entry()), c.file_after);
        if (c.file_after && c.enabled_after) {
            auto reading = autostart::read_autostart_entry(f.entry());
            ASSERT_TRUE(reading);
            EXPECT_EQ(reading->arguments, (std::vector<std::string>{"/opt/Mizzlet Apps/mizzlet", "--autostart"}));
        }
    }
    EXPECT_TRUE(f.errors().empty());
}

TEST(LoginLaunch, BlockReasonsRefuseSwitchingOnButNeverOff) {
    struct Case {
        std::optional<std::filesystem::path> executable;
        std::string temp_folder;
        const char* code;
    };
    const Case cases[] = {
        {std::nullopt, kScratch, "invalid_path"},
        {std::filesystem::path("/var/scratch/unpacked/mizzlet"), kScratch, "temp_directory"},
        {std::filesystem::path("/tmp/.mount_Mizzle/usr/bin/mizzlet"), kScratch, "temp_directory"},
        {std::filesystem::path("/run/media/ann/Mizzlet/mizzlet"), kScratch, "removable_media"},
    };
    for (const Case& c : cases) {
        Fixture f;
        // An entry from an earlier install is there; refusing to switch on leaves it alone.
        ASSERT_TRUE(autostart::write_autostart_entry(f.entry(), "/opt/old/mizzlet", "Mizzlet"));
        const std::string before = *common::read_file(f.entry());
        f.executable = c.executable;
        f.temp_folder = c.temp_folder;

        auto refused = autostart::set_autostart_job(f.app, true);
        ASSERT_FALSE(refused) << c.code;
        const json error = autostart::to_json(refused.error());
        EXPECT_EQ(error["code"], c.code);
        EXPECT_EQ(error["state"]["canEnable"], false);
        EXPECT_EQ(error["state"]["blockReason"], c.code);
        EXPECT_EQ(error["message"], error["state"]["blockMessage"]);
        EXPECT_EQ(error["messageEn"], error["state"]["blockMessageEn"]);
        EXPECT_EQ(error["state"]["enabled"], true);  // the old entry still reads as on
        EXPECT_EQ(*common::read_file(f.entry()), before);
        ASSERT_EQ(f.changes().size(), 1u);
        EXPECT_EQ(f.changes()[0], error["state"]);

        auto off = autostart::set_autostart_job(f.app, false);
        ASSERT_TRUE(off) << c.code;
        EXPECT_FALSE(off->enabled);
        EXPECT_EQ(off->block->code, c.code);
        EXPECT_FALSE(std::filesystem::exists(f.entry()));
        EXPECT_EQ(f.changes().size(), 2u);
    }
}

// The entry's own folder taken by a file: switching on is refused before the service is asked,
// and the state says why from the first read.
TEST(LoginLaunch, AnAutostartFolderThatCannotTakeTheEntryBlocksSwitchingOn) {
    Fixture f;
    std::filesystem::create_directories(f.entry().parent_path().parent_path());
    std::ofstream(f.entry().parent_path()) << "not a folder";
    EXPECT_EQ(autostart::autostart_state(f.app).block, autostart::kAutostartUnwritable);
    auto refused = autostart::set_autostart_job(f.app, true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "autostart_unwritable");
    EXPECT_EQ(refused.error().message, autostart::kAutostartUnwritable.message);
    EXPECT_TRUE(std::filesystem::is_regular_file(f.entry().parent_path()));
}

TEST(LoginLaunch, ServiceFailuresBecomeErrorRecordsWithAFreshState) {
    struct Case {
        const char* name;
        bool target;
        std::function<void(Fixture&)> arrange;
        const char* code;
        const char* message;
        const char* message_en;
        bool enabled_after;
    };
    auto fake = [](bool reads_on, const char* enable_error, const char* disable_error) {
        return [=](Fixture& f) {
            LoginService s;
            s.is_enabled = [=]() -> common::Result<bool> { return reads_on; };
            s.enable = [=]() -> common::Result<void> {
                if (enable_error) return std::unexpected(std::string(enable_error));
                return {};
            };
            s.disable = [=]() -> common::Result<void> {
                if (disable_error) return std::unexpected(std::string(disable_error));
                return {};
            };
            f.launch->service = s;
        };
    };
    const Case cases[] = {
        {"no service, on", true, [](Fixture& f) { f.launch->service.reset(); }, "unavailable",
         "开机自启动组件尚未就绪，请重启 Mizzlet 后重试",
         "Launch at Login manager is not ready. Please relaunch Mizzlet", false},
        {"no service, off", false, [](Fixture& f) { f.launch->service.reset(); }, "unavailable",
         "开机自启动组件尚未就绪，请重启 Mizzlet 后重试",
         "Launch at Login manager is not ready. Please relaunch Mizzlet", false},
        {"enable fails", true, fake(false, "disk full", nullptr), "enable_failed", "开启开机自启动失败：disk full",
         "Failed to enable Launch at Login: disk full", false},
        // The system keeps the entry from running: the switch succeeded, the re-read says off.
        {"verify fails", true, fake(false, nullptr, nullptr), "verify_failed",
         "开机自启动项写入后未生效，请在桌面的「启动应用程序」设置中允许 Mizzlet",
         "The autostart entry did not take effect. Please allow Mizzlet in Startup Applications", false},
        {"disable fails", false, fake(true, nullptr, "busy"), "disable_failed", "关闭开机自启动失败：busy",
         "Failed to disable Launch at Login: busy", true},
    };
    for (const Case& c : cases) {
        Fixture f;
        c.arrange(f);
        auto done = autostart::set_autostart_job(f.app, c.target);
        ASSERT_FALSE(done) << c.name;
        const json error = autostart::to_json(done.error());
        EXPECT_EQ(error["code"], c.code) << c.name;
        EXPECT_EQ(error["message"], c.message) << c.name;
        EXPECT_EQ(error["messageEn"], c.message_en) << c.name;
        EXPECT_EQ(error["state"], state_json(c.enabled_after)) << c.name;
        ASSERT_EQ(f.changes().size(), 1u) << c.name;
        EXPECT_EQ(f.changes()[0], state_json(c.enabled_after)) << c.name;
        // The record's keys in their fixed order.
        const auto error_ordered = autostart::to_json(done.error());
        std::vector<std::string> keys;
        for (const auto& [k, v] : error_ordered.items()) keys.push_back(k);
        EXPECT_EQ(keys, (std::vector<std::string>{"code", "message", "messageEn", "state"}));
    }
}

TEST(LoginLaunch, StateRecordAndTheTrayMark) {
    Fixture f;
    f.launched = true;
    std::vector<bool> marks;
    std::vector<bool> on_main;
    f.launch->set_tray_hook([&](bool enabled) {
        marks.push_back(enabled);
        on_main.push_back(f.app.on_main_thread());
    });
    std::vector<std::string> keys;
    const auto state = autostart::autostart_state(f.app);
    const auto state_ordered = autostart::to_json(state);
    for (const auto& [k, v] : state_ordered.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"supported", "enabled", "launchedByAutostart", "canEnable", "blockReason",
                                              "blockMessage", "blockMessageEn"}));
    EXPECT_TRUE(state.launched_by_autostart);
    // Reads from the blocking pool keep the mark in step too.
    ASSERT_TRUE(autostart::write_autostart_entry(f.entry(), "/opt/m", "Mizzlet"));
    f.app.runtime().spawn_blocking([&] { return autostart::autostart_state(f.app); }).get();
    EXPECT_EQ(marks, (std::vector<bool>{false, true}));
}

TEST(LoginLaunch, TrayToggleSwitchesAndReportsFailuresAsAnEvent) {
    Fixture f;
    autostart::toggle_autostart_job(f.app);
    EXPECT_TRUE(std::filesystem::exists(f.entry()));
    autostart::toggle_autostart_job(f.app);
    EXPECT_FALSE(std::filesystem::exists(f.entry()));
    EXPECT_EQ(f.changes(), (std::vector<json>{state_json(true), state_json(false)}));
    EXPECT_TRUE(f.errors().empty());

    f.temp_folder = "/opt";
    autostart::toggle_autostart_job(f.app);
    ASSERT_EQ(f.errors().size(), 1u);
    EXPECT_EQ(f.errors()[0]["code"], "temp_directory");
    json blocked = state_json(false, "temp_directory");
    blocked["blockMessage"] = autostart::kTempDirectory.message;
    blocked["blockMessageEn"] = autostart::kTempDirectory.message_en;
    EXPECT_EQ(f.errors()[0]["state"], blocked);
    EXPECT_EQ(f.changes().size(), 3u);
}

TEST(LoginLaunch, CommandsAnswerAsThePagesExpect) {
    Fixture f;
    auto [read_ok, read] = call(f.app, "get_autostart_state");
    ASSERT_TRUE(read_ok) << read;
    EXPECT_EQ(json::parse(read.dump()), state_json(false));

    auto [on_ok, on] = call(f.app, "set_autostart_enabled", {{"enabled", true}});
    ASSERT_TRUE(on_ok) << on;
    EXPECT_EQ(json::parse(on.dump()), state_json(true));

    auto [bad_ok, bad] = call(f.app, "set_autostart_enabled", {{"enabled", "yes"}});
    EXPECT_FALSE(bad_ok);
    EXPECT_TRUE(bad.is_string()) << bad;
    EXPECT_TRUE(std::filesystem::exists(f.entry()));

    f.executable.reset();
    auto [refused_ok, refused] = call(f.app, "set_autostart_enabled", {{"enabled", true}});
    EXPECT_FALSE(refused_ok);
    EXPECT_EQ(refused["code"], "invalid_path");
    EXPECT_EQ(refused["state"]["enabled"], true);

    // A job that ends abnormally: "task_failed" with a state read afresh, and no event.
    LoginService broken;
    broken.is_enabled = []() -> common::Result<bool> { return false; };
    broken.disable = []() -> common::Result<void> { throw std::runtime_error("lost"); };
    f.launch->service = broken;
    const auto events = f.app.emitted().size();
    auto [failed_ok, failed] = call(f.app, "set_autostart_enabled", {{"enabled", false}});
    EXPECT_FALSE(failed_ok);
    EXPECT_EQ(failed["code"], "task_failed");
    EXPECT_EQ(failed["message"], "切换开机自启动任务异常：lost");
    EXPECT_EQ(failed["messageEn"], "Launch at Login task failed: lost");
    EXPECT_EQ(failed["state"]["blockReason"], "invalid_path");
    EXPECT_EQ(f.app.emitted().size(), events);

    f.launch->service->is_enabled = []() -> common::Result<bool> { throw std::runtime_error("gone"); };
    auto [state_ok, state] = call(f.app, "get_autostart_state");
    EXPECT_FALSE(state_ok);
    EXPECT_EQ(state, "读取开机自启动状态失败: gone");
}
