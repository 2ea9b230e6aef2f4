// The cursor studio's window: what the opener builds, how a second open brings the one window
// back, and what the command and the tray answer when building fails.
#include <chrono>
#include <future>
#include <memory>

#include <gtest/gtest.h>

#include "cursor/studio_window.hpp"
#include "shell/command_table.hpp"
#include "support/fake_app.hpp"

using namespace mizzlet;
using nlohmann::json;

namespace {

// Runs open_cursor_studio as the dispatcher does (a task) and waits, bounded, for its reply.
std::pair<bool, json> open_by_command(shell::App& app) {
    auto table = cursor::studio_window_commands();
    auto answered = std::make_shared<std::promise<std::pair<bool, json>>>();
    shell::CommandCall call{"open_cursor_studio", json::object(), false, "main",
                            shell::Reply([answered](bool ok, shell::ReplyValue value) {
                                answered->set_value({ok, json::parse(value.dump())});
                            })};
    auto reply = answered->get_future();
    EXPECT_TRUE(shell::dispatch_from(table, app, std::move(call)));
    if (reply.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return {false, "no reply"};
    return reply.get();
}

}  // namespace

TEST(CursorStudioWindow, FirstOpenBuildsTheCentredResizableStudioAndFocusesIt) {
    test_support::FakeApp app;
    auto [ok, value] = open_by_command(app);
    ASSERT_TRUE(ok) << value;
    EXPECT_EQ(value, nullptr);
    ASSERT_EQ(app.created.size(), 1u);
    const config::WindowDefinition& d = app.created[0];
    EXPECT_EQ(d.label, "cursor-studio");
    EXPECT_EQ(d.url, "cursor-studio.html");
    EXPECT_EQ(d.title, "Mizzlet · 鼠标指针美化");
    EXPECT_EQ(d.width, 940);
    EXPECT_EQ(d.height, 720);
    EXPECT_EQ(d.min_width, 760);
    EXPECT_EQ(d.min_height, 580);
    EXPECT_TRUE(d.center && d.focus && d.resizable && d.decorations && d.visible);
    EXPECT_FALSE(d.transparent || d.always_on_top || d.skip_taskbar);
    auto window = std::static_pointer_cast<test_support::FakeWindow>(app.get_window("cursor-studio"));
    EXPECT_EQ(window->calls, (std::vector<std::string>{"show", "set_focus"}));
    // The page it loads is in the embedded set, as are its style sheet, script and logo.
    for (const char* name : {"cursor-studio.html", "cursor/style.css", "cursor/main.js", "logo.png",
                             "cursor/pack-builder.js", "cursor/usagi-renderer.js"})
        EXPECT_TRUE(config::lookup_page(*app.context().pages, std::string("/") + name)) << name;
}

TEST(CursorStudioWindow, OpeningAgainBringsTheOneWindowBackEvenWhenItsStepsFail) {
    test_support::FakeApp app;
    auto window = app.add_window("cursor-studio");
    ASSERT_TRUE(cursor::open_cursor_studio_window(app));
    EXPECT_TRUE(app.created.empty());
    EXPECT_EQ(window->calls, (std::vector<std::string>{"unminimize", "show", "center", "set_focus"}));

    window->calls.clear();
    window->fail_with = "BadWindow";
    auto [ok, value] = open_by_command(app);
    EXPECT_TRUE(ok) << value;
    EXPECT_TRUE(app.created.empty());
    EXPECT_EQ(window->calls, (std::vector<std::string>{"unminimize", "show", "center", "set_focus"}));
}

TEST(CursorStudioWindow, BuildFailureIsTheCommandsErrorAndTheTrayDropsIt) {
    test_support::FakeApp app;
    auto asked = std::make_shared<std::promise<void>>();
    int attempts = 0;
    app.before_create = [&, asked](const config::WindowDefinition&) -> shell::Result<void> {
        if (++attempts == 2) asked->set_value();
        return std::unexpected(std::string("no display"));
    };
    auto [ok, value] = open_by_command(app);
    EXPECT_FALSE(ok);
    EXPECT_EQ(value, "无法打开鼠标美化窗口: no display");

    // The tray opens through the same opener on a worker; its failure goes nowhere.
    auto tried = asked->get_future();
    cursor::open_cursor_studio_from_tray(app);
    ASSERT_EQ(tried.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(app.get_window("cursor-studio"), nullptr);
}
