// The updater window: what the opener builds for each auto-check choice, how a second open
// brings the one window back and asks its page to check, what the command stores and answers,
// and the tray's choice after a check that found an update.
#include "update/updater_window.hpp"

#include <chrono>
#include <future>
#include <memory>

#include <gtest/gtest.h>

#include "support/fake_app.hpp"
#include "update/pending_update.hpp"

using namespace mizzlet;
using nlohmann::json;

namespace {

std::pair<bool, json> open_by_command(shell::App& app, json args) {
    auto table = update::updater_window_commands();
    auto answered = std::make_shared<std::promise<std::pair<bool, json>>>();
    shell::CommandCall call{"open_updater_window", std::move(args), false, "main",
                            shell::Reply([answered](bool ok, shell::ReplyValue value) {
                                answered->set_value({ok, json::parse(value.dump())});
                            })};
    auto reply = answered->get_future();
    EXPECT_TRUE(shell::dispatch_from(table, app, std::move(call)));
    if (reply.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return {false, "no reply"};
    return reply.get();
}

struct Fixture {
    Fixture() { app.manage(pending); }
    test_support::FakeApp app;
    std::shared_ptr<update::PendingUpdate> pending = std::make_shared<update::PendingUpdate>();
    bool auto_check() {
        std::lock_guard lock(pending->mutex);
        return pending->auto_check;
    }
};

}  // namespace

TEST(UpdaterWindow, CommandBuildsTheFixedCentredWindowWithTheChosenCheck) {
    struct Case {
        json args;
        const char* url;
        bool stored;
    };
    const Case cases[] = {
        {json::object(), "updater.html?autoCheck=1", true},
        {{{"autoCheck", true}}, "updater.html?autoCheck=1", true},
        {{{"autoCheck", false}}, "updater.html?autoCheck=0", false},
        {{{"autoCheck", nullptr}}, "updater.html?autoCheck=1", true},
    };
    for (const Case& c : cases) {
        Fixture f;
        {
            std::lock_guard lock(f.pending->mutex);
            f.pending->auto_check = !c.stored;
        }
        auto [ok, value] = open_by_command(f.app, c.args);
        ASSERT_TRUE(ok) << value;
        EXPECT_EQ(value, nullptr);
        EXPECT_EQ(f.auto_check(), c.stored) << c.args;
        ASSERT_EQ(f.app.created.size(), 1u);
        const config::WindowDefinition& d = f.app.created[0];
        EXPECT_EQ(d.label, "updater");
        EXPECT_EQ(d.url, c.url);
        EXPECT_EQ(d.title, "Mizzlet 软件更新");
        EXPECT_EQ(d.width, 430);
        EXPECT_EQ(d.height, 320);
        EXPECT_TRUE(d.center && d.focus && d.decorations && d.visible);
        EXPECT_FALSE(d.resizable || d.minimizable || d.maximizable || d.always_on_top || d.transparent);
        auto window = std::static_pointer_cast<test_support::FakeWindow>(f.app.get_window("updater"));
        EXPECT_EQ(window->calls, (std::vector<std::string>{"show", "set_focus"}));
    }
    test_support::FakeApp app;
    for (const char* name : {"updater.html", "updater/main.js", "updater/style.css", "logo.png"})
        EXPECT_TRUE(config::lookup_page(*app.context().pages, std::string("/") + name)) << name;
}

TEST(UpdaterWindow, OpeningAgainBringsItBackAndTellsOnlyItsPage) {
    for (bool auto_check : {true, false}) {
        Fixture f;
        auto window = f.app.add_window("updater");
        window->fail_with = "BadWindow";  // each step's failure is ignored
        ASSERT_TRUE(update::open_updater_window_impl(f.app, auto_check));
        EXPECT_TRUE(f.app.created.empty());
        EXPECT_EQ(window->calls, (std::vector<std::string>{"unminimize", "show", "center", "set_focus"}));
        auto events = f.app.emitted();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].target, "updater");
        EXPECT_EQ(events[0].name, "updater-trigger");
        EXPECT_EQ(events[0].payload, json({{"autoCheck", auto_check}}));
    }
}

TEST(UpdaterWindow, BuildFailureIsTheCommandsErrorText) {
    Fixture f;
    f.app.before_create = [](const config::WindowDefinition&) -> shell::Result<void> {
        return std::unexpected(std::string("no display"));
    };
    auto [ok, value] = open_by_command(f.app, {{"autoCheck", "yes"}});
    EXPECT_FALSE(ok);
    EXPECT_TRUE(value.is_string());  // a wrong argument is refused before anything happens
    auto [ok2, value2] = open_by_command(f.app, json::object());
    EXPECT_FALSE(ok2);
    EXPECT_EQ(value2, "无法打开更新窗口: no display");
}

TEST(UpdaterWindow, TrayOpensWithoutACheckOnlyWhenAnUpdateWasFound) {
    struct Case {
        std::optional<bool> found;  // none: no check yet
        const char* url;
    };
    for (const Case& c : {Case{std::nullopt, "updater.html?autoCheck=1"}, Case{false, "updater.html?autoCheck=1"},
                          Case{true, "updater.html?autoCheck=0"}}) {
        // Kept for the process: the tray's task may still be on its way out when the test ends.
        Fixture& f = *new Fixture;
        if (c.found) {
            update::UpdateCheckResult result;
            result.available = *c.found;
            std::lock_guard lock(f.pending->mutex);
            f.pending->info = result;
        }
        auto built = std::make_shared<std::promise<std::string>>();
        f.app.before_create = [built](const config::WindowDefinition& d) -> shell::Result<void> {
            built->set_value(d.url);
            return {};
        };
        update::open_updater_from_tray(f.app);
        auto url = built->get_future();
        ASSERT_EQ(url.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(url.get(), c.url);
        EXPECT_EQ(f.auto_check(), !c.found.value_or(false));
    }
}
