// The GTK shell with real web views; run under a virtual display (xvfb-run).
#include <sys/wait.h>

#include <string>
#include <unistd.h>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "app/dispatcher.hpp"
#include "app/setup.hpp"
#include "shell/global_shortcuts.hpp"
#include "shell/tray_indicator.hpp"
#include "shell/gtk_app.hpp"
#include "shell/probe.hpp"
#include "support/temp_dir.hpp"

using namespace mizzlet;
using nlohmann::json;
using test_support::probe_context;
using test_support::run_until_reported;

namespace {

json run_probe(const std::filesystem::path& home) {
    test_support::ScopedEnv data("XDG_DATA_HOME", home.c_str());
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

TEST(GtkShell, PeekShortcutReachesThePetPage) {
    test_support::TempHome home;  // the setup writes below it
    json report;
    shell::ShellHooks hooks;
    hooks.on_command = [&](shell::App& app, shell::CommandCall call) {
        if (call.name == "probe_ready") {
            call.reply.resolve(nullptr);
            // Pressed from outside, as the user would: a synthetic key event on the display.
            const char* argv[] = {"xdotool", "key", "ctrl+shift+h", nullptr};
            g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr);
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
    ASSERT_TRUE((*app)->create_window((*app)->context().windows[0]));
    app::DesktopServices services;
    services.register_shortcut = shell::register_global_shortcut;
    services.create_tray = [&](shell::TrayIconDefinition definition) { return shell::create_tray_indicator(std::move(definition), home.path()); };
    ASSERT_TRUE(app::setup_app(**app, services));
    run_until_reported(*app);
    EXPECT_EQ(report, (json{{"command", "toggle:peek"}}));
}

// Runs in a fresh process of this binary (see main): the real dispatcher answers quit_app.
[[noreturn]] void quit_probe() {
    shell::ShellHooks hooks;
    hooks.on_command = [](shell::App& app, shell::CommandCall call) { return app::dispatch_command(app, std::move(call)); };
    auto app = shell::create_gtk_app(probe_context("quit-probe.html"), hooks);
    if (!app || !(*app)->create_window((*app)->context().windows[0])) _exit(3);
    shell::run_gtk_main_loop(**app);
    pause();  // a stuck shutdown: only the watchdog can end the process now
    _exit(4);
}

TEST(GtkShell, QuitCommandEndsTheProcessWithZeroEvenWhenSomethingHangs) {
    pid_t pid = fork();
    if (pid == 0) {
        char self[] = "/proc/self/exe";
        char flag[] = "--quit-probe";
        char* argv[] = {self, flag, nullptr};
        execv(self, argv);
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "cannot open display\n");
        return 1;
    }
    if (argc > 1 && std::string(argv[1]) == "--quit-probe") quit_probe();
    return RUN_ALL_TESTS();
}
