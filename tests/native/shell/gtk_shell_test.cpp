// The GTK shell with real web views; run under a virtual display (tests/with_xvfb.sh).
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "app/dispatcher.hpp"
#include "app/quit.hpp"
#include "app/run.hpp"
#include "app/setup.hpp"
#include "bridge/events.hpp"
#include "bridge/pet_commands.hpp"
#include "shell/gtk/display.hpp"
#include "shell/gtk/global_shortcuts.hpp"
#include "shell/gtk/tray_indicator.hpp"
#include "shell/gtk/gtk_app.hpp"
#include "shell/probe.hpp"
#include "support/temp_dir.hpp"

// Last: Xlib's macros (None, Window, Bool) would clash with the program's names.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

using namespace mizzlet;
using nlohmann::json;
using test_support::probe_context;
using test_support::run_until_reported;

namespace {

json run_probe(const std::filesystem::path& home) {
    test_support::ScopedEnv data("XDG_DATA_HOME", home.c_str());
    test_support::ScopedEnv cache("XDG_CACHE_HOME", home.c_str());
    json report;
    shell::ShellHooks hooks;
    hooks.on_command = [&](shell::App& app, shell::CommandCall call) {
        if (call.name == "probe_echo") call.reply.resolve(call.args);
        else if (call.name == "probe_fail") call.reply.reject("deliberate failure");
        else if (call.name == "probe_ready") {
            call.reply.resolve(nullptr);
            (void)app.emit("native-ping", json{{"n", 1}});
        } else if (call.name == "probe_report") {
            report = call.args;
            call.reply.resolve(nullptr);
            app.request_exit(0);
        } else {
            return false;
        }
        return true;
    };
    auto app = shell::create_gtk_app(probe_context("shell-probe.html"), hooks);
    EXPECT_TRUE(app);
    if (!app) return report;
    EXPECT_TRUE((*app)->create_window((*app)->context().windows[0]));
    run_until_reported(*app);
    return report;
}

// What the call-table page reported, and what the program wrote on standard error meanwhile.
struct TableRun {
    json report;
    std::string stderr_text;
    bool ended_by_hooks = false;
};

// Runs the call-table page with `cases` (JavaScript expressions over `api` and `raw`).
// `on_report` runs on the main thread when the page reports, while its window still stands.
TableRun run_call_table(const std::vector<std::string>& cases, shell::ShellHooks hooks = {},
                        std::function<void(shell::App&)> on_report = nullptr) {
    test_support::TempDir home;
    test_support::ScopedEnv data("XDG_DATA_HOME", home.path().c_str());
    test_support::ScopedEnv cache("XDG_CACHE_HOME", home.path().c_str());
    TableRun run;
    hooks.on_command = [&](shell::App& app, shell::CommandCall call) {
        if (call.name == "probe_cases") call.reply.resolve(cases);
        else if (call.name == "probe_echo") call.reply.resolve(call.args);
        else if (call.name == "probe_throw") (void)call.args.at("no such member");  // a library exception
        else if (call.name == "probe_report") {
            run.report = call.args;
            if (on_report) on_report(app);
            call.reply.resolve(nullptr);
            app.request_exit(0);
        } else {
            return false;
        }
        return true;
    };
    config::AppContext context = probe_context("call-table-probe.html");
    context.windows[0].title = "mizzlet call table probe";
    auto app = shell::create_gtk_app(std::move(context), std::move(hooks));
    EXPECT_TRUE(app);
    if (!app) return run;
    EXPECT_TRUE((*app)->create_window((*app)->context().windows[0]));
    testing::internal::CaptureStderr();
    run.ended_by_hooks = run_until_reported(*app);
    run.stderr_text = testing::internal::GetCapturedStderr();
    return run;
}

// The lines of `text` that hold `needle`.
std::vector<std::string> lines_with(const std::string& text, std::string_view needle) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find(needle) != std::string::npos) found.push_back(line);
    return found;
}

constexpr std::string_view kDropped = "[mizzlet] page message from window `main` dropped: ";

}  // namespace

TEST(GtkShell, PageCallsCommandsListensAndIsRefusedWhatTheGrantLacks) {
    test_support::TempDir home;
    json r = run_probe(home.path());
    ASSERT_FALSE(r.is_null()) << "the page never reported";
    EXPECT_EQ(r["label"], "main");
    EXPECT_EQ(r["module"], 42);  // ES modules load from the app scheme
    EXPECT_EQ(r["echo"]["ok"], (json{{"a", 1}, {"s", "猫"}}));
    EXPECT_EQ(r["fail"]["err"], "deliberate failure");
    EXPECT_EQ(r["missing"]["err"], "command no_such_command not found");
    EXPECT_EQ(r["shortcut"]["err"], "global-shortcut.register not allowed on window 'main'");
    EXPECT_EQ(r["scale"]["ok"], 1);
    EXPECT_GT(r["monitor"]["ok"]["workArea"]["size"]["width"].get<int>(), 0);
    EXPECT_EQ(r["ping"], (json{{"n", 1}}));
    EXPECT_TRUE(r["storage"].is_null());
}

TEST(GtkShell, LocalStorageOutlivesTheApplication) {
    test_support::TempDir home;
    ASSERT_TRUE(run_probe(home.path())["storage"].is_null());
    json again = run_probe(home.path());
    EXPECT_EQ(again["storage"], "stored");
}

TEST(GtkShell, MalformedCallsAreRefusedAndTheProgramGoesOn) {
    // `rejection`: the text the page's promise rejects with (none: it resolves, as a raw post
    // does). `dropped`: the reason on the one stderr line of a message nobody waits for.
    struct Case {
        const char* call;
        const char* rejection;
        const char* dropped;
    };
    const Case cases[] = {
        // Through the page interface. The first one's column counts the digits of its call id.
        {R"(api.invoke('probe_echo', { s: '\ud800' }))",
         "malformed page call: not JSON: lone surrogate in \\u escape at line 1 column 63", nullptr},
        {"api.invoke(null)", "malformed page call: `cmd` must be a string, found null", nullptr},
        {"api.invoke(42)", "malformed page call: `cmd` must be a string, found the number 42", nullptr},
        {"api.invoke()", "malformed page call: `cmd` must be a string, found nothing", nullptr},
        {"api.invoke('probe_echo', 'text')",
         R"(malformed page call: `args` must be an object, found the string "text")", nullptr},
        {"api.invoke('probe_echo', [1, 2])", "malformed page call: `args` must be an object, found a list", nullptr},
        {"api.invoke('probe_echo', 7)", "malformed page call: `args` must be an object, found the number 7", nullptr},
        {"api.core(null, 'exit')", "malformed page call: `module` must be a string, found null", nullptr},
        {"api.core('process', 5)", "malformed page call: `op` must be a string, found the number 5", nullptr},
        {"api.core('window', 'set_size', [])", "malformed page call: `args` must be an object, found a list", nullptr},
        {"api.core('window', 'set_ignore_cursor_events', { ignore: 'yes' })",
         R"(invalid args `ignore` for command `window.set_ignore_cursor_events`: expected a boolean, found the string "yes")",
         nullptr},
        {"api.core('window', 'set_ignore_cursor_events')",
         "invalid args `ignore` for command `window.set_ignore_cursor_events`: command window.set_ignore_cursor_events "
         "missing required key ignore",
         nullptr},
        {"api.core('window', 'set_always_on_top', { alwaysOnTop: 1 })",
         "invalid args `alwaysOnTop` for command `window.set_always_on_top`: expected a boolean, found the number 1",
         nullptr},
        {"api.core('window', 'set_position', { x: '1', y: 2 })",
         R"(invalid args `x` for command `window.set_position`: expected a number, found the string "1")", nullptr},
        {"api.core('process', 'exit', { code: 'now' })",
         R"(invalid args `code` for command `process.exit`: expected a non-negative integer, found the string "now")",
         nullptr},
        {"api.core('process', 'exit', { code: 300 })",
         "invalid args `code` for command `process.exit`: an exit code is at most 255", nullptr},
        {"api.emit(5)", "invalid args `event` for command `event.emit`: expected a string, found the number 5",
         nullptr},
        {"api.emitTo(null, 'ping')", "invalid args `target` for command `event.emit_to`: expected a string, found null",
         nullptr},
        {"api.invoke('probe_throw')", "command ended without an answer",
         "page call failed: [json.exception.out_of_range.403] key 'no such member' not found"},
        // Straight to the message handler.
        {"raw({ id: 1, kind: 'invoke', cmd: 'probe_echo' })", nullptr, "malformed page call: not a text"},
        {"raw(42)", nullptr, "malformed page call: not a text"},
        {"raw(null)", nullptr, "malformed page call: not a text"},
        {"raw('not json')", nullptr, "malformed page call: not JSON: invalid literal at line 1 column 1"},
        {"raw('[1,2]')", nullptr, "malformed page call: expected an object, found a list"},
        {R"(raw('{"id":1e999}'))", nullptr, "malformed page call: not JSON: number out of range at line 1 column 7"},
        {R"(raw('{"kind":"invoke","cmd":"probe_echo"}'))", nullptr,
         "malformed page call: `id` must be a non-negative integer, found nothing"},
        {R"(raw('{"id":"7","kind":"invoke","cmd":"probe_echo"}'))", nullptr,
         R"(malformed page call: `id` must be a non-negative integer, found the string "7")"},
        {R"(raw('{"id":-1,"kind":"invoke","cmd":"probe_echo"}'))", nullptr,
         "malformed page call: `id` must be a non-negative integer, found the number -1"},
        // With a call id that no promise waits for: refused, and nothing else happens.
        {R"(raw('{"id":9000001,"kind":"invoke","cmd":5}'))", nullptr, nullptr},
        {R"(raw('{"id":9000002,"kind":"core","module":"process","op":"exit","args":{"code":"x"}}'))", nullptr, nullptr},
        {R"(raw('{"id":9000003,"kind":"core","module":"window","op":"set_ignore_cursor_events","args":{"ignore":"x"}}'))",
         nullptr, nullptr},
        {R"(raw('{"id":9000004,"kind":"elsewhere"}'))", nullptr, nullptr},
        {R"(raw('{"id":9000005,"id":9000006}'))", nullptr, nullptr},
    };
    std::vector<std::string> calls;
    for (const auto& c : cases) calls.emplace_back(c.call);

    TableRun run = run_call_table(calls);

    ASSERT_TRUE(run.ended_by_hooks) << "the page never reported\n" << run.stderr_text;
    EXPECT_EQ(run.report["after"], (json{{"ok", {{"after", true}}}}));
    const json& results = run.report["results"];
    ASSERT_EQ(results.size(), std::size(cases));
    auto dropped = lines_with(run.stderr_text, kDropped);
    std::size_t expected_drops = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        if (c.rejection) {
            EXPECT_EQ(results[i], (json{{"err", c.rejection}})) << c.call;
        } else EXPECT_EQ(results[i], (json{{"ok", nullptr}})) << c.call;
        if (c.dropped) {
            ++expected_drops;
            EXPECT_THAT(dropped, testing::Contains(std::string(kDropped) + c.dropped)) << c.call;
        }
    }
    EXPECT_EQ(dropped.size(), expected_drops) << run.stderr_text;
}

TEST(GtkShell, RestartThatCannotStartTheProgramSaysSoAndKeepsRunning) {
    shell::ShellHooks hooks;
    hooks.restart_command = {"/nonexistent/mizzlet-restart", "--flag"};
    TableRun run = run_call_table({"api.core('process', 'restart')"}, std::move(hooks));

    ASSERT_TRUE(run.ended_by_hooks) << "the page never reported\n" << run.stderr_text;
    const json& result = run.report["results"][0];
    ASSERT_TRUE(result.contains("err")) << result;
    EXPECT_THAT(result["err"].get<std::string>(), testing::AllOf(testing::StartsWith("restart failed: "),
                                                                 testing::HasSubstr("/nonexistent/mizzlet-restart")));
    EXPECT_EQ(run.report["after"], (json{{"ok", {{"after", true}}}}));
    EXPECT_EQ(lines_with(run.stderr_text, "[mizzlet] restart failed: ").size(), 1u) << run.stderr_text;
}

TEST(GtkShell, RestartStartsItsCommandAsAnArgumentVectorThenEnds) {
    test_support::TempDir dir;
    // Each part would mean something to a shell; as one argument it is only a file name.
    const auto marker = dir.path() / "new instance; 'quoted' $(false) *";
    shell::ShellHooks hooks;
    hooks.restart_command = {"/usr/bin/touch", marker.string()};
    TableRun run = run_call_table({"api.core('process', 'restart')"}, std::move(hooks));

    EXPECT_TRUE(run.ended_by_hooks) << "the restart did not end the loop\n" << run.stderr_text;
    EXPECT_TRUE(run.report.is_null()) << "the page went on after its restart";
    // The child runs on its own: a bounded wait for what it leaves.
    for (int i = 0; i < 100 && !std::filesystem::exists(marker); ++i) g_usleep(50'000);
    EXPECT_TRUE(std::filesystem::exists(marker));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(GtkShell, WindowsCarryTheProgramIcon) {
    std::string xprop;
    TableRun run = run_call_table({}, {}, [&](shell::App&) {
        gdk_display_flush(gdk_display_get_default());
        const char* argv[] = {"xprop", "-name", "mizzlet call table probe", "_NET_WM_ICON", nullptr};
        gchar* out = nullptr;
        g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, nullptr,
                     nullptr, nullptr);
        xprop = out ? out : "";
        g_free(out);
    });
    ASSERT_TRUE(run.ended_by_hooks);
    EXPECT_THAT(xprop, testing::HasSubstr("_NET_WM_ICON(CARDINAL) = "));
    EXPECT_THAT(xprop, testing::HasSubstr("Icon (128 x 128)"));
}

TEST(GtkShell, AnAppReleasedAfterItsLoopLeavesNothingThatRunsLater) {
    test_support::TempDir home;
    test_support::ScopedEnv data("XDG_DATA_HOME", home.path().c_str());
    test_support::ScopedEnv cache("XDG_CACHE_HOME", home.path().c_str());
    std::optional<shell::Reply> kept_reply;
    shell::ShellHooks hooks;
    hooks.on_command = [&](shell::App& app, shell::CommandCall call) {
        if (call.name != "probe_cases") return false;
        kept_reply = call.reply;  // answered only once the app has gone
        app.request_exit(0);
        return true;
    };
    auto app = shell::create_gtk_app(probe_context("call-table-probe.html"), hooks);
    ASSERT_TRUE(app);
    ASSERT_TRUE((*app)->create_window((*app)->context().windows[0]));
    std::shared_ptr<shell::Window> window = (*app)->get_window("main");
    ASSERT_TRUE(run_until_reported(*app));
    ASSERT_TRUE(kept_reply);

    // Its loop has ended: a thread that waits for the main thread fails at once, not for ever.
    // A window handle too.
    std::thread([&] {
        EXPECT_EQ((*app)->run_main([] { return 1; }), shell::Result<int>(std::unexpected(shell::kMainLoopEnded)));
        EXPECT_EQ(window->set_position({10, 10}), shell::Result<void>(std::unexpected(shell::kMainLoopEnded)));
    }).join();

    // Work for the app queued from another thread, then the app goes before a loop runs it.
    std::thread([&] {
        (void)(*app)->emit("late", json{{"n", 1}});
        (void)(*app)->emit_to("main", "late", json{{"n", 2}});
        (*app)->request_exit(3);
    }).join();
    app->reset();
    std::thread([&] { kept_reply->resolve(nullptr); }).join();
    // A theme change reaches no app any more.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }

    EXPECT_EQ(window->label(), "main");
    auto shown = window->show();
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error(), "window `main` is closed");
    // The released app's exit request ends no later loop: this one runs until it is asked to.
    bool quit_by_us = false;
    g_idle_add(
        [](gpointer data) -> gboolean {
            *static_cast<bool*>(data) = true;
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        },
        &quit_by_us);
    gtk_main();
    EXPECT_TRUE(quit_by_us);
}

// Every event the program's connection has from the server by now, handled.
void handle_pending_x_events(Display* program) {
    XSync(program, False);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

TEST(GtkShell, PeekShortcutReachesThePetPage) {
    test_support::TempHome home;  // the setup writes below it
    // Pressed once from outside, as the user would: a synthetic key event on the display, before
    // the page listens, and handled by the program before the page is answered. The server
    // announces a switch to the synthetic keyboard to every client as a new keymap just before
    // its first key: the grab must hold through that.
    json report;
    shell::ShellHooks hooks;
    hooks.on_command = [&](shell::App& app, shell::CommandCall call) {
        if (call.name == "probe_ready") {
            const char* argv[] = {"xdotool", "key", "ctrl+shift+h", nullptr};
            gint status = -1;
            EXPECT_TRUE(g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                                     nullptr, nullptr, &status, nullptr));
            EXPECT_EQ(status, 0);
            handle_pending_x_events(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()));
            call.reply.resolve(nullptr);
        } else if (call.name == "probe_report") {
            report = call.args;
            call.reply.resolve(nullptr);
            app.request_exit(0);
        } else {
            return app::dispatch_command(app, std::move(call));
        }
        return true;
    };
    auto app = shell::create_gtk_app(probe_context("shortcut-probe.html"), hooks);
    ASSERT_TRUE(app);
    app::manage_app_states(**app, nullptr);
    ASSERT_TRUE((*app)->create_window((*app)->context().windows[0]));
    app::DesktopServices services;
    services.register_shortcut = shell::register_global_shortcut;
    services.create_tray = [&](shell::TrayIconDefinition definition) {
        return shell::create_tray_indicator(std::move(definition), home.path());
    };
    ASSERT_TRUE(app::setup_app(**app, services));
    run_until_reported(*app);
    EXPECT_EQ(report, (json{{"command", "toggle:peek"}}));
}

// The pet window with probe page `page` and the program's states, run until the page reports.
void run_pet_probe(const std::string& page, const shell::ShellHooks& hooks) {
    auto app = shell::create_gtk_app(probe_context(page), hooks);
    ASSERT_TRUE(app);
    app::manage_app_states(**app, nullptr);
    ASSERT_TRUE((*app)->create_window((*app)->context().windows[0]));
    run_until_reported(*app);
}

// The pet's commands reach its page in the order asked, whichever thread asks: an agent's on a
// bridge thread, then the control centre's on the main thread. A page loaded again gets what is
// asked while it loads only when it takes its commands, as its first load did.
TEST(GtkShell, PetCommandsReachThePageInTheOrderAskedAndWaitForAReloadedPage) {
    test_support::TempHome home;
    json report;
    auto centre = [](shell::App& app, const char* skin) {
        json payload{{"act", "skin"}, {"skin", skin}};
        EXPECT_TRUE(app::dispatch_command(app, shell::CommandCall{"dispatch_pet_menu_action",
                                                                  {{"payload", payload}},
                                                                  false,
                                                                  "pet-menu",
                                                                  shell::Reply([](bool, json) {})}));
    };
    shell::ShellHooks hooks = app::program_hooks();
    hooks.on_command = [&](shell::App& app, shell::CommandCall call) {
        if (call.name == "probe_two_ways") {
            std::thread agent([&app] { (void)bridge::emit_pet_command(app, "agent-skin:doll:1"); });
            agent.join();
            centre(app, "rilakkuma");
            call.reply.resolve(nullptr);
        } else if (call.name == "probe_while_loading") {
            (void)bridge::emit_pet_command(app, "toggle:peek");
            centre(app, "cat");
            call.reply.resolve(nullptr);
        } else if (call.name == "probe_report") {
            report = call.args;
            call.reply.resolve(nullptr);
            app.request_exit(0);
        } else {
            return app::dispatch_command(app, std::move(call));
        }
        return true;
    };
    run_pet_probe("pet-order-probe.html", hooks);
    ASSERT_FALSE(report.is_null()) << "the page never reported";
    const json rilakkuma{{"act", "skin"}, {"skin", "rilakkuma"}};
    const json cat{{"act", "skin"}, {"skin", "cat"}};
    EXPECT_EQ(report["first"]["kept"], json::array());
    EXPECT_EQ(report["first"]["seen"],
              json::array({json::array({"command", "agent-skin:doll:1"}), json::array({"menu", rilakkuma})}));
    EXPECT_EQ(report["before"], json::array()) << "nothing reaches the new page before it takes";
    // The numbered skin switch the first page got and never said it saved goes again, first.
    EXPECT_EQ(report["kept"], json::array({"agent-skin:doll:1", "toggle:peek", json{{"menu", cat}}}));
}

// The web processes this test process started that still run. One that has ended (state Z or
// X) stays a child of this process until its parent reaps it: gone all the same.
std::vector<pid_t> web_processes_running() {
    std::vector<pid_t> running;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto name_end = line.rfind(')');
        if (name_end == std::string::npos || line.find("(WebKitWebProces") == std::string::npos) continue;
        std::istringstream rest(line.substr(name_end + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent != ::getpid() || state == 'Z' || state == 'X') continue;
        running.push_back(std::stoi(entry.path().filename().string()));
    }
    return running;
}

// Ends this process's web processes (SIGKILL, as a crash would); how many there were.
int end_web_processes() {
    int ended = 0;
    for (pid_t pid : web_processes_running())
        if (::kill(pid, SIGKILL) == 0) ++ended;
    return ended;
}

// The program's hooks, with `send` run once, at the first PageGone after `ended` is set.
shell::ShellHooks sending_once_the_page_has_gone(const bool& ended, bool& sent, std::function<void(shell::App&)> send) {
    shell::ShellHooks hooks = app::program_hooks();
    hooks.on_window_event = [&ended, &sent, send = std::move(send), program = hooks.on_window_event](
                                shell::App& app, shell::Window& window, shell::WindowEvent event) {
        program(app, window, event);
        if (ended && event == shell::WindowEvent::PageGone && !std::exchange(sent, true)) send(app);
    };
    return hooks;
}

// The pet's web process ends just as a command goes to its page: WebKit fails the call before
// it says the process has ended. Another goes once the shell knows, before the page is loaded
// again. Both are kept, in the order asked, and the page loaded again takes them.
TEST(GtkShell, APetCommandOnItsWayWhenTheWebProcessEndsReachesThePageLoadedAgain) {
    test_support::TempHome home;
    json report;
    bool ended = false;
    bool sent_after_end = false;
    // A send decided while the page listened, made once the shell knows it has gone.
    shell::ShellHooks hooks = sending_once_the_page_has_gone(
        ended, sent_after_end, [](shell::App& app) { (void)app.emit_to("main", "pet-command", "skin:cat"); });
    hooks.on_command = [&](shell::App& app, shell::CommandCall call) {
        if (call.name == "probe_end_process") {
            call.reply.resolve(nullptr);
            // The page is gone from here on, though the shell does not know it yet.
            EXPECT_GT(end_web_processes(), 0);
            ended = true;
            (void)bridge::emit_pet_command(app, "toggle:peek");
        } else if (call.name == "probe_report") {
            report = call.args;
            call.reply.resolve(nullptr);
            app.request_exit(0);
        } else {
            return app::dispatch_command(app, std::move(call));
        }
        return true;
    };
    run_pet_probe("process-end-probe.html", hooks);
    EXPECT_TRUE(sent_after_end);
    EXPECT_EQ(report["before"], json::array());
    // Whichever of the two the shell learns of first, both are kept in the order asked.
    EXPECT_EQ(report["kept"], json::array({"toggle:peek", "skin:cat"}));
}

// The pet's web process ends as the answer to its page's take is on its way: what that answer
// carried is kept again, ahead of what came since, and the page loaded again takes it.
TEST(GtkShell, WhatATakeLostWithItsPageCarriedGoesToThePageLoadedAgain) {
    test_support::TempHome home;
    json report;
    bool ended = false;
    bool sent_after_end = false;
    // Asked once the shell knows the page has gone: after what the lost answer carried.
    shell::ShellHooks hooks = sending_once_the_page_has_gone(
        ended, sent_after_end, [](shell::App& app) { (void)bridge::emit_pet_command(app, "skin:doll"); });
    hooks.on_command = [&](shell::App& app, shell::CommandCall call) {
        if (call.name == "probe_hold") {
            (void)bridge::emit_pet_command(app, "skin:cat");
            (void)bridge::emit_pet_command(app, "toggle:peek");
            call.reply.resolve(nullptr);
        } else if (call.name == "take_pet_commands" && !std::exchange(ended, true)) {
            // The page is gone from here on, though the shell does not know it yet.
            EXPECT_GT(end_web_processes(), 0);
            EXPECT_TRUE(app::dispatch_command(app, std::move(call)));
        } else if (call.name == "probe_report") {
            report = call.args;
            call.reply.resolve(nullptr);
            app.request_exit(0);
        } else {
            return app::dispatch_command(app, std::move(call));
        }
        return true;
    };
    run_pet_probe("take-lost-probe.html", hooks);
    EXPECT_TRUE(sent_after_end);
    EXPECT_EQ(report["kept"], json::array({"skin:cat", "toggle:peek", "skin:doll"}));
}

// An answer goes to the page that asked: one given after its page was loaded again reaches
// nobody, whatever number the new page's own call has.
TEST(GtkShell, ALateAnswerDoesNotSettleTheCallOfThePageLoadedSince) {
    test_support::TempDir home;
    test_support::ScopedEnv data("XDG_DATA_HOME", home.path().c_str());
    test_support::ScopedEnv cache("XDG_CACHE_HOME", home.path().c_str());
    json report;
    std::optional<shell::Reply> held;
    shell::ShellHooks hooks;
    hooks.on_command = [&](shell::App& app, shell::CommandCall call) {
        if (call.name == "probe_held") {
            held = call.reply;
        } else if (call.name == "probe_second") {
            if (held) held->resolve("the answer to the page before");
            call.reply.resolve("this page's answer");
        } else if (call.name == "probe_report") {
            report = call.args;
            report["held"] = held.has_value();
            call.reply.resolve(nullptr);
            app.request_exit(0);
        } else {
            return false;
        }
        return true;
    };
    auto app = shell::create_gtk_app(probe_context("reply-probe.html"), hooks);
    ASSERT_TRUE(app);
    ASSERT_TRUE((*app)->create_window((*app)->context().windows[0]));
    run_until_reported(*app);
    EXPECT_EQ(report, (json{{"got", "this page's answer"}, {"held", true}}));
}

// Runs in a fresh process of this binary (see main): the real dispatcher answers `command`
// (quit_app, or relaunch_app, whose new instance is a program that does nothing).
[[noreturn]] void quit_probe(const std::string& command) {
    shell::ShellHooks hooks;
    hooks.on_command = [](shell::App& app, shell::CommandCall call) {
        return app::dispatch_command(app, std::move(call));
    };
    hooks.restart_command = {"/bin/true"};
    hooks.quit = app::request_quit;
    auto app = shell::create_gtk_app(probe_context("quit-probe.html#" + command), hooks);
    if (!app) _exit(3);
    app::manage_app_states(**app, app::quit_watchdog_for(nullptr));
    if (!(*app)->create_window((*app)->context().windows[0])) _exit(3);
    shell::run_gtk_main_loop(**app);
    pause();  // a stuck shutdown: only the watchdog can end the process now
    _exit(4);
}

// Quitting, and a restart once its new instance has started, end the process with 0 whatever
// hangs: the new instance waits for this one's lock.
TEST(GtkShell, QuitAndRestartEndTheProcessWithZeroEvenWhenSomethingHangs) {
    for (std::string command : {"quit_app", "relaunch_app"}) {
        test_support::TempHome home;  // the probe's web view keeps its data below it
        pid_t pid = fork();
        if (pid == 0) {
            char self[] = "/proc/self/exe";
            char flag[] = "--quit-probe";
            char* argv[] = {self, flag, command.data(), nullptr};
            execv(self, argv);
            _exit(127);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid) << command;
        ASSERT_TRUE(WIFEXITED(status)) << command;
        EXPECT_EQ(WEXITSTATUS(status), 0) << command;
    }
}

// Painting goes to the processor only where GL has no GPU: no render node among the devices.
TEST(GtkShell, RenderNodeIsLookedForAmongTheGraphicsDevices) {
    test_support::TempDir dri;
    EXPECT_FALSE(shell::has_render_node((dri.path() / "missing").c_str()));
    EXPECT_FALSE(shell::has_render_node(dri.path().c_str()));
    std::filesystem::create_directory(dri.path() / "by-path");
    { std::ofstream(dri.path() / "card0"); }
    EXPECT_FALSE(shell::has_render_node(dri.path().c_str()));
    { std::ofstream(dri.path() / "renderD128"); }
    EXPECT_TRUE(shell::has_render_node(dri.path().c_str()));
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "cannot open display\n");
        return 1;
    }
    if (argc > 2 && std::string(argv[1]) == "--quit-probe") quit_probe(argv[2]);
    return RUN_ALL_TESTS();
}

TEST(GtkShell, APageAsksForAHugeWindowAndGetsNoMoreThanTheWorkArea) {
    TableRun run = run_call_table({"api.core('window', 'set_size', { width: 30000, height: 30000 })",
                                   "api.core('window', 'set_size', { width: 320, height: 200 })",
                                   "api.core('window', 'current_monitor')"});
    ASSERT_TRUE(run.ended_by_hooks) << "the page never reported\n" << run.stderr_text;
    const json& results = run.report["results"];
    ASSERT_EQ(results.size(), 3u);
    const json& area = results[2]["ok"]["workArea"]["size"];
    ASSERT_GT(area["width"].get<int>(), 0);
    EXPECT_EQ(results[0]["ok"],
              (json{{"width", area["width"].get<double>()}, {"height", area["height"].get<double>()}}));
    EXPECT_EQ(results[1]["ok"], (json{{"width", 320.0}, {"height", 200.0}}));
}

// A window whose page shares the pet's web process, asked to show (and take the focus) the
// moment it is made, as the control centre opened before it was prepared is: the page loads,
// is seen, and both pages live on in one web process.
TEST(GtkShell, AWindowBesideThePetsPageShowsItsPageInTheSameWebProcess) {
    test_support::TempHome home;
    json report;
    // Those of the cases before may still be ending: only the ones started from here count.
    const std::vector<pid_t> before = web_processes_running();
    std::size_t processes = 0;
    shell::ShellHooks hooks;
    hooks.on_command = [&](shell::App& app, shell::CommandCall call) {
        if (call.name == "probe_ready") {
            config::WindowDefinition beside = app.context().windows[0];
            beside.label = "pet-menu";
            beside.web_process_of = "main";
            auto window = app.create_window(beside);
            EXPECT_TRUE(window);
            if (window) {
                (void)(*window)->show();
                (void)(*window)->set_focus();
            }
            call.reply.resolve(nullptr);
        } else if (call.name == "probe_report") {
            report = call.args;
            processes = std::ranges::count_if(
                web_processes_running(), [&](pid_t pid) { return std::ranges::find(before, pid) == before.end(); });
            call.reply.resolve(nullptr);
            app.request_exit(0);
        } else {
            return false;
        }
        return true;
    };
    auto app = shell::create_gtk_app(probe_context("beside-probe.html"), hooks);
    ASSERT_TRUE(app);
    ASSERT_TRUE((*app)->create_window((*app)->context().windows[0]));
    testing::internal::CaptureStderr();
    EXPECT_TRUE(run_until_reported(*app));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(report, (json{{"label", "pet-menu"}, {"state", "visible"}}));
    EXPECT_EQ(processes, 1u);
    EXPECT_THAT(errors, testing::Not(testing::HasSubstr("crashed")));
}
