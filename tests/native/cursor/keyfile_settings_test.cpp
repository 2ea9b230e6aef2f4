// The desktop's cursor setting on a real GSettings backend: GIO's keyfile backend (what GIO uses
// without dconf, in sandboxes and small desktops), or, with --dconf, dconf under a private session
// bus of its own, or, with --no-bus or --bus-nowhere, dconf with no session bus to reach (where it
// keeps nothing written), a display beside it (--dconf has one too). As in the program, this thread runs the default
// main loop, GSettings' owner, where the keyfile backend reloads the user's file whenever it changes, while the
// installation, the restore and the guard's check run as cursor jobs. The process always has a configuration folder of
// its own, set before GLib first looks: whatever GSETTINGS_BACKEND and XDG_CONFIG_HOME the caller set, nobody's real
// settings are read or written.
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <gio/gio.h>
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "common/files.hpp"
#include "cursor/commands.hpp"
#include "cursor/guard.hpp"
#include "cursor/install.hpp"
#include "cursor/scheme.hpp"
#include "cursor/support.hpp"
#include "cursor/x_resources.hpp"
#include "shell/command_table.hpp"
#include "support/wait.hpp"

using namespace mizzlet;
using cursor_test::root_resources;
using cursor_test::set_root_resources;
using platform::DesktopCursorValues;
namespace fs = std::filesystem;

namespace {

constexpr char kInterface[] = "org.gnome.desktop.interface";

// The configuration folder GLib uses in this process: a temporary one of its own.
fs::path& config_home() {
    static fs::path home;
    return home;
}
// XDG_CONFIG_HOME as the caller had it, never used.
std::optional<std::string>& callers_config() {
    static std::optional<std::string> folder;
    return folder;
}

bool keyfile_backend() { return std::string_view(std::getenv("GSETTINGS_BACKEND")) == "keyfile"; }

// --no-bus, --bus-nowhere: dconf with no session bus to reach (none named, or one named where
// nothing listens), as in an X session started without one: dconf then keeps nothing written.
struct NoBus {
    bool on = false;
    // No bus named and dbus-launch here: GLib starts one for a display itself (X11 autolaunch),
    // so with a display there is a bus after all.
    bool autolaunch = false;
};
NoBus& no_bus() {
    static NoBus mode;
    return mode;
}

// --dconf, the run under its own session bus.
bool& own_session_bus() {
    static bool on = false;
    return on;
}

// The display the run was given, which each case names or not (none in the environment until
// a case names it).
std::optional<std::string>& given_display() {
    static std::optional<std::string> display;
    return display;
}

// The desktop's own view of the setting, made on this thread before any test.
GSettings* desktop_view() {
    static GSettings* settings = g_settings_new(kInterface);
    return settings;
}

DesktopCursorValues user_values() {
    DesktopCursorValues values;
    if (GVariant* theme = g_settings_get_user_value(desktop_view(), "cursor-theme")) {
        values.theme = g_variant_get_string(theme, nullptr);
        g_variant_unref(theme);
    }
    if (GVariant* size = g_settings_get_user_value(desktop_view(), "cursor-size")) {
        values.size = g_variant_get_int32(size);
        g_variant_unref(size);
    }
    return values;
}

// The user's values as they were set before this session: through a session bus of their own
// for a moment (dconf's service writes them), then the main loop runs until they show here.
void set_user_values_through_a_bus(const DesktopCursorValues& values) {
    const std::pair<const char*, std::optional<std::string>> keys[] = {
        {"cursor-theme", values.theme},
        {"cursor-size", values.size ? std::optional(std::to_string(*values.size)) : std::nullopt}};
    for (const auto& [key, value] : keys) {
        std::vector<const gchar*> argv{"dbus-run-session", "--", "gsettings", value ? "set" : "reset", kInterface, key};
        if (value) argv.push_back(value->c_str());
        argv.push_back(nullptr);
        gint status = 0;
        GError* error = nullptr;
        ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar**>(argv.data()), nullptr,
                                 GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr,
                                 nullptr, nullptr, &status, &error))
            << (error ? error->message : "");
        ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr));
    }
    ASSERT_TRUE(test_support::wait_for([&] { return user_values() == values; }, std::chrono::seconds(30),
                                       [] { g_main_context_iteration(nullptr, FALSE); }));
}

void set_user_values(const DesktopCursorValues& values) {
    if (no_bus().on) return set_user_values_through_a_bus(values);
    if (values.theme) g_settings_set_string(desktop_view(), "cursor-theme", values.theme->c_str());
    else g_settings_reset(desktop_view(), "cursor-theme");
    if (values.size) g_settings_set_int(desktop_view(), "cursor-size", *values.size);
    else g_settings_reset(desktop_view(), "cursor-size");
    g_settings_sync();
}

// Runs `work` on a thread of its own, as the program's jobs run, while this thread runs the
// default main context as the program's main loop does; returns once `work` has finished.
void run_as_job(const std::function<void()>& work) {
    std::atomic<bool> done{false};
    std::thread job([&] {
        work();
        done = true;
        g_main_context_wakeup(nullptr);
    });
    while (!done) g_main_context_iteration(nullptr, TRUE);
    job.join();
}

// Another program runs the gsettings tool on the same settings, a command a key (set, or reset
// without a value); the main loop runs until the backend shows `wanted`.
void gsettings_from_outside(const std::vector<std::pair<std::string, std::optional<std::string>>>& keys,
                            const DesktopCursorValues& wanted) {
    for (const auto& [key, value] : keys) {
        std::vector<const gchar*> argv{"gsettings", value ? "set" : "reset", kInterface, key.c_str()};
        if (value) argv.push_back(value->c_str());
        argv.push_back(nullptr);
        gint status = 0;
        GError* error = nullptr;
        ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar**>(argv.data()), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                                 nullptr, nullptr, nullptr, &status, &error))
            << (error ? error->message : "");
        ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr));
    }
    ASSERT_TRUE(test_support::wait_for([&] { return user_values() == wanted; }, std::chrono::seconds(30),
                                       [] { g_main_context_iteration(nullptr, TRUE); }));
}

void change_from_outside(const std::string& theme, int size) {
    gsettings_from_outside({{"cursor-theme", theme}, {"cursor-size", std::to_string(size)}}, {theme, size});
}

// The desktop's cursor setting as the program has it, but that `before_write`, where set, runs
// as each write begins, on the job's thread.
class DesktopBeforeWrites final : public platform::DesktopCursorSettings {
public:
    DesktopBeforeWrites(std::shared_ptr<platform::DesktopCursorSettings> desktop, std::function<void()>& before_write)
        : desktop_(std::move(desktop)), before_write_(before_write) {}
    common::Result<platform::DesktopCursorSetting> read() override { return desktop_->read(); }
    common::Result<platform::DesktopCursorWritten> write(const platform::DesktopCursorSetting& setting,
                                                         const platform::DesktopCursorPartKeys& keys) override {
        if (before_write_) before_write_();
        return desktop_->write(setting, keys);
    }
    bool gsettings_shared() override { return desktop_->gsettings_shared(); }
    common::Result<std::unique_ptr<platform::DesktopCursorWatch>> watch() override { return desktop_->watch(); }

private:
    std::shared_ptr<platform::DesktopCursorSettings> desktop_;
    std::function<void()>& before_write_;
};

// A temporary home whose application hands main-thread work to this thread's main loop.
struct KeyfileHome {
    test_support::TempHome home;
    // The same configuration folder for the gsettings tool this test starts.
    test_support::ScopedEnv config{"XDG_CONFIG_HOME", config_home().c_str()};
    test_support::FakeApp app;
    std::shared_ptr<cursor::CursorServices> services;
    std::atomic<int> main_work{0};  // main-thread work asked for so far
    // Runs before (false) and after (true) each, on this thread, while the job waits for it.
    std::function<void(bool after)> around_main_work;
    // Runs as each write of the desktop's setting begins, on the job's thread.
    std::function<void()> before_desktop_write;

    // `user`: the user's values set first; none: the setting is left as it stands.
    explicit KeyfileHome(const std::optional<DesktopCursorValues>& user) {
        if (user) set_user_values(*user);
        app.data_dir = home.path() / ".local/share/com.osmir.mizzlet";
        fs::create_directories(*app.data_dir);
        app.main_queue = [this](std::function<void()> work) {
            ++main_work;
            g_main_context_wakeup(nullptr);
            GSource* source = g_idle_source_new();
            g_source_set_callback(
                source,
                +[](gpointer job) -> gboolean {
                    (*static_cast<std::function<void()>*>(job))();
                    return G_SOURCE_REMOVE;
                },
                new std::function<void()>([this, work = std::move(work)] {
                    if (around_main_work) around_main_work(false);
                    work();
                    if (around_main_work) around_main_work(true);
                }),
                +[](gpointer job) { delete static_cast<std::function<void()>*>(job); });
            g_source_attach(source, nullptr);
            g_source_unref(source);
        };
        // A job's event (the tray's restore answers nobody else) wakes a loop waiting for it.
        app.on_event = [] { g_main_context_wakeup(nullptr); };
        services = cursor::make_cursor_services(
            app, std::make_shared<DesktopBeforeWrites>(
                     platform::system_desktop_cursor_settings(
                         [this](const std::function<void()>& work) { return app.run_main(work); }),
                     before_desktop_write));
        app.manage(services);
    }

    // A cursor job as the program runs it: in the jobs' queue, this thread's loop running.
    template <typename F>
    auto job(F work) -> std::invoke_result_t<F> {
        std::optional<std::invoke_result_t<F>> out;
        run_as_job([&] { out = services->jobs.submit(work).get(); });
        return std::move(*out);
    }
    common::Result<cursor::CursorThemeStatus> apply(std::uint32_t size, const std::string& pack = "capybara") {
        auto payload = cursor::read_cursor_pack_payload(cursor_test::pack_json(pack, size));
        if (!payload) return std::unexpected(payload.error());
        return job([&] { return cursor::apply_cursor_pack_job(app, *services, *payload); });
    }
    common::Result<cursor::CursorThemeStatus> restore() {
        return job([&] { return cursor::restore_cursor_scheme(app, *services); });
    }
    cursor::RecheckOutcome recheck() {
        return job([&] { return cursor::recheck_cursor_pack(app, *services); });
    }
    // What the guard does after a change: its pause (not waited here), then a check.
    cursor::RecheckOutcome guard_after_change() {
        cursor::GuardDeps deps;
        deps.sleep = [](std::chrono::milliseconds) {};
        std::optional<cursor::RecheckOutcome> out;
        run_as_job([&] { out = cursor::guard_after_change(app, *services, deps); });
        return *out;
    }
    // The program's start: the guard's check at start, its loop told to end right after.
    void start() {
        cursor::GuardDeps deps;
        deps.running = [] { return false; };
        run_as_job([&] { cursor::cursor_guard_loop(app, services, deps); });
    }
    fs::path settings_file() const { return *app.data_dir / platform::kCursorSettingsFileName; }
};

// The user's keyfile as it lies on disk: it still parses, and holds these values.
void expect_keyfile_holds(const DesktopCursorValues& values) {
    if (!keyfile_backend()) return;
    const fs::path file = config_home() / "glib-2.0/settings/keyfile";
    GKeyFile* keyfile = g_key_file_new();
    GError* error = nullptr;
    ASSERT_TRUE(g_key_file_load_from_file(keyfile, file.c_str(), G_KEY_FILE_NONE, &error))
        << (error ? error->message : "");
    auto value = [&](const char* key) -> std::optional<std::string> {
        gchar* text = g_key_file_get_value(keyfile, "org/gnome/desktop/interface", key, nullptr);
        if (!text) return std::nullopt;
        std::string out(text);
        g_free(text);
        return out;
    };
    EXPECT_EQ(value("cursor-theme"), values.theme ? std::optional("'" + *values.theme + "'") : std::nullopt);
    EXPECT_EQ(value("cursor-size"), values.size ? std::optional(std::to_string(*values.size)) : std::nullopt);
    g_key_file_free(keyfile);
}

}  // namespace

TEST(KeyfileCursorSetting, ApplyAndRestoreManyTimesGiveTheUsersSettingBackEachTime) {
    const DesktopCursorValues user{"Adwaita", 30};
    KeyfileHome h(user);
    // The guard watches the setting meanwhile, as in the program.
    std::atomic<bool> running{true};
    std::atomic<bool> watching{false};
    cursor::GuardDeps deps;
    deps.running = [&] { return running.load(); };
    deps.watching = [&] {
        watching = true;
        g_main_context_wakeup(nullptr);
    };
    std::thread guard([&] { cursor::cursor_guard_loop(h.app, h.services, deps); });
    ASSERT_TRUE(test_support::wait_for([&] { return watching.load(); }, std::chrono::seconds(30),
                                       [] { g_main_context_iteration(nullptr, TRUE); }));
    // A job each, as the studio sends them, with the main loop running between and during them;
    // every other round the user sets a new size on our theme first, and the restore follows at
    // once, while the guard takes the new size up.
    std::vector<std::string> faults;
    for (int round = 0; round < 40; ++round) {
        const std::uint32_t size = round % 2 ? 48 : 64;
        const DesktopCursorValues ours{"mizzlet-capybara_" + std::to_string(size) + "px",
                                       static_cast<std::int32_t>(size)};
        auto applied = h.apply(size);
        if (!applied || user_values() != ours)
            faults.push_back(fmt::format("round {}: apply {}", round, applied ? "" : applied.error()));
        if (round % 2) set_user_values({ours.theme, 40});
        auto restored = h.restore();
        if (!restored || user_values() != user)
            faults.push_back(fmt::format("round {}: restore {}", round, restored ? "" : restored.error()));
    }
    running = false;
    set_user_values(user);  // a change, so the guard looks up and sees it should end
    run_as_job([&] { guard.join(); });
    EXPECT_EQ(faults, std::vector<std::string>{});
    EXPECT_EQ(user_values(), user);
    EXPECT_FALSE(cursor::read_cursor_theme_status(h.app).active);
    expect_keyfile_holds(user);
}

TEST(KeyfileCursorSetting, RestoreGivesBackWhatTheUserSetFromOutsideBetweenTwoApplies) {
    KeyfileHome h(DesktopCursorValues{"DMZ-White", 32});
    ASSERT_TRUE(h.apply(64));
    ASSERT_TRUE(h.restore());
    EXPECT_EQ(user_values(), (DesktopCursorValues{"DMZ-White", 32}));

    change_from_outside("whiteglass", 48);
    ASSERT_TRUE(h.apply(64));
    EXPECT_EQ(user_values(), (DesktopCursorValues{"mizzlet-capybara_64px", 64}));
    ASSERT_TRUE(h.restore());
    EXPECT_EQ(user_values(), (DesktopCursorValues{"whiteglass", 48}));
    expect_keyfile_holds({"whiteglass", 48});
}

// The guard's watch waits on its own thread and hears of another program's change, which GSettings
// reports on the main thread.
TEST(KeyfileCursorSetting, WatchOnAnotherThreadHearsAChangeFromOutside) {
    KeyfileHome h(DesktopCursorValues{"Adwaita", 30});
    std::unique_ptr<platform::DesktopCursorWatch> watch;
    run_as_job([&] {
        auto made = h.services->system->desktop().watch();
        if (made) watch = std::move(*made);
    });
    ASSERT_TRUE(watch);
    std::atomic<bool> done{false};
    common::Result<bool> heard = false;
    std::thread waiter([&] {
        heard = watch->wait(std::chrono::seconds(30));
        done = true;
        g_main_context_wakeup(nullptr);
    });
    change_from_outside("whiteglass", 48);
    while (!done) g_main_context_iteration(nullptr, TRUE);
    waiter.join();
    ASSERT_TRUE(heard) << heard.error();
    EXPECT_TRUE(*heard);
    run_as_job([&] { watch.reset(); });  // its GSettings object goes on the main thread
}

// A kept setting without a GSettings part (as an older version's backup file was moved into the
// store): the restore still takes our removed theme off GSettings, back to the desktop's default.
TEST(KeyfileCursorSetting, RestoreResetsAPartTheKeptSettingLacks) {
    struct Case {
        const char* file;
        const char* text;
    };
    for (const Case& c : {
             Case{"cursor-settings.json",
                  R"({"theme": {"name": "mizzlet-capybara_64px", "size": 64}, "earlier": {"gsettings": null}})"},
             Case{"cursor-settings.json", R"({"theme": {"name": "mizzlet-capybara_64px", "size": 64}, "earlier": {}})"},
             Case{"desktop-cursor-backup.json", R"({"gsettings": null, "xResources": null})"},
         }) {
        SCOPED_TRACE(c.text);
        KeyfileHome h(DesktopCursorValues{"mizzlet-capybara_64px", 64});
        ASSERT_TRUE(common::write_file_replacing(*h.app.data_dir / c.file, c.text));
        auto restored = h.restore();
        ASSERT_TRUE(restored) << restored.error();
        EXPECT_EQ(user_values(), DesktopCursorValues{});
        EXPECT_EQ(h.services->system->store().load(), platform::CursorSettings{});
    }
}

// Our own theme's name and size in our file are checked before they reach the desktop, and a
// kept value the desktop could never have held: a clear error, and neither the desktop's setting
// nor the file changes.
TEST(KeyfileCursorSetting, BadValuesInTheSettingsFileAreRefusedAndNothingIsWritten) {
    const DesktopCursorValues ours{"mizzlet-capybara_64px", 64};
    const std::string theme = R"("theme": {"name": "mizzlet-capybara_64px", "size": 64})";
    struct Case {
        std::string text;
        const char* error;  // a part of the error text
    };
    const Case cases[] = {
        {"{" + theme + R"(, "earlier": {"xResources": {"theme": "Adwaita\nXcursor.size:\t8", "size": 24}}})",
         "Adwaita\\nXcursor.size"},
        {"{" + theme + R"(, "earlier": {"gsettings": {"theme": "Adwaita", "size": 10000000000}}})", "10000000000"},
        {"{" + theme + R"(, "earlier": {"gsettings": {"theme": "Adwaita", "size": 2.5}}})", "2.5"},
        {R"({"theme": {"name": "mizzlet-a\tb", "size": 64}, "earlier": null})", "mizzlet-a\\tb"},
        {R"({"theme": {"name": "../../etc", "size": 64}, "earlier": null})", "../../etc"},
        {R"({"theme": {"name": "mizzlet-capybara_64px", "size": 1000000000}, "earlier": null})", "1000000000"},
        {R"({"theme": {"name": "mizzlet-capybara_64px", "size": 7}, "earlier": null})", "7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        KeyfileHome h(ours);
        ASSERT_TRUE(common::write_file_replacing(h.settings_file(), c.text));

        auto restored = h.restore();
        ASSERT_FALSE(restored);
        EXPECT_NE(restored.error().find(h.settings_file().string()), std::string::npos) << restored.error();
        EXPECT_NE(restored.error().find(c.error), std::string::npos) << restored.error();
        EXPECT_EQ(user_values(), ours);

        auto applied = h.apply(48);
        ASSERT_FALSE(applied);
        EXPECT_NE(applied.error().find(c.error), std::string::npos) << applied.error();
        EXPECT_EQ(user_values(), ours);
        EXPECT_EQ(common::read_file(h.settings_file()).value_or(""), c.text);
    }
}

// A job uses GSettings only on the main thread: while this thread's loop is held, the job waits
// for it and the user's setting is as it was.
TEST(KeyfileCursorSetting, JobsReachGSettingsOnlyThroughTheMainLoop) {
    const DesktopCursorValues user{"Adwaita", 30};
    for (const bool restore : {false, true}) {
        SCOPED_TRACE(restore ? "restore" : "apply");
        KeyfileHome h(user);
        if (restore) {
            ASSERT_TRUE(h.apply(64));
        }
        const DesktopCursorValues before = user_values();
        const int asked = h.main_work;
        auto payload = cursor::read_cursor_pack_payload(cursor_test::pack_json("capybara", 48));
        ASSERT_TRUE(payload);
        std::atomic<bool> done{false};
        auto finished = h.services->jobs.submit([&] {
            auto out = restore ? cursor::restore_cursor_scheme(h.app, *h.services)
                               : cursor::apply_cursor_pack_job(h.app, *h.services, *payload);
            done = true;
            g_main_context_wakeup(nullptr);
            return out;
        });
        // The loop is not run here: only a job that asks it for its GSettings work waits.
        ASSERT_TRUE(test_support::wait_for([&] { return h.main_work > asked || done; }));
        EXPECT_FALSE(done);
        EXPECT_EQ(user_values(), before);
        expect_keyfile_holds(before);
        while (!done) g_main_context_iteration(nullptr, TRUE);
        ASSERT_TRUE(finished.get());
        const DesktopCursorValues after = restore ? user : DesktopCursorValues{"mizzlet-capybara_48px", 48};
        EXPECT_EQ(user_values(), after);
    }
}

// Once the main loop has ended, a job waiting for GSettings fails at once; nothing is left half
// written, and the state says what the desktop shows.
TEST(KeyfileCursorSetting, AJobFailsAtOnceOnceTheMainLoopHasEnded) {
    const DesktopCursorValues user{"Adwaita", 30};
    for (const bool restore : {false, true}) {
        SCOPED_TRACE(restore ? "restore" : "apply");
        KeyfileHome h(user);
        if (restore) {
            ASSERT_TRUE(h.apply(64));
        }
        const DesktopCursorValues before = user_values();
        const bool was_active = cursor::read_cursor_theme_status(h.app).active;
        h.app.main_queue = [](std::function<void()>) {};  // the loop has ended: work is dropped unrun
        auto out = restore ? h.restore() : h.apply(48);
        ASSERT_FALSE(out);
        EXPECT_NE(out.error().find(shell::kMainLoopEnded), std::string::npos) << out.error();
        EXPECT_EQ(user_values(), before);
        EXPECT_EQ(cursor::read_cursor_theme_status(h.app).active, was_active);
    }
}

// The user's own values, however unusual, come back exactly as they were.
TEST(KeyfileCursorSetting, TheUsersOwnValuesComeBackExactly) {
    const DesktopCursorValues cases[] = {
        {"My\tCursors", 24}, {std::string("Odd\x01Name"), 24}, {"Adwaita", 0}, {"Adwaita", 7},
        {"Adwaita", 513},    {"Adwaita", 2147483647},
    };
    for (const DesktopCursorValues& user : cases) {
        SCOPED_TRACE(::testing::PrintToString(user));
        KeyfileHome h(user);
        ASSERT_TRUE(h.apply(64));
        auto restored = h.restore();
        ASSERT_TRUE(restored) << restored.error();
        EXPECT_EQ(user_values(), user);
        EXPECT_FALSE(restored->notice);
    }
}

// What the user chose while the pack was on stays: a restore writes the kept setting only where
// the desktop still shows ours, the guard follows a new size of ours and lets go of the pack for
// a theme the user picked, and the studio hears so.
TEST(KeyfileCursorSetting, TheGuardAndTheRestoreLeaveWhatTheUserChose) {
    const DesktopCursorValues user{"Adwaita", 30};
    struct Case {
        const char* what;
        DesktopCursorValues chosen;  // set from outside after the installation
        bool guard;                  // the guard's turn follows, else a restore
        DesktopCursorValues after;   // the desktop's setting after it
        bool active;
    } cases[] = {
        {"a theme picked, then a restore", {"Adwaita", 48}, false, {"Adwaita", 48}, false},
        {"a size on our theme, then a restore", {"mizzlet-capybara_64px", 40}, false, user, false},
        {"a theme picked, the guard", {"Adwaita", 48}, true, {"Adwaita", 48}, false},
        {"a size on our theme at once, the guard",
         {"mizzlet-capybara_64px", 40},
         true,
         {"mizzlet-capybara_64px", 40},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyfileHome h(user);
        ASSERT_TRUE(h.apply(64));
        change_from_outside(*c.chosen.theme, *c.chosen.size);
        if (c.guard) {
            cursor::GuardDeps deps;
            deps.sleep = [](std::chrono::milliseconds) {};
            run_as_job([&] { (void)cursor::guard_after_change(h.app, *h.services, deps); });
        } else {
            ASSERT_TRUE(h.restore());
        }
        EXPECT_EQ(user_values(), c.after);
        const auto status = cursor::read_cursor_theme_status(h.app);
        EXPECT_EQ(status.active, c.active);
        EXPECT_EQ(h.app.emitted().back().payload["active"], c.active);
        if (c.active) {
            EXPECT_EQ(status.size_px, 40u);
        }
        // Nothing the guard does later changes it.
        EXPECT_EQ(h.recheck(), c.active ? cursor::RecheckOutcome::ThemeInPlace : cursor::RecheckOutcome::NotActive);
        EXPECT_EQ(user_values(), c.after);
    }
}

// A settings panel writes a new size, then a theme, while the guard is about to follow the size:
// the guard writes nothing for a size, so the theme picked stays; the check its change brings
// lets the pack go and the studio hears so.
TEST(KeyfileCursorSetting, AThemePickedWhileTheGuardFollowsASizeWins) {
    const DesktopCursorValues user{"Adwaita", 30};
    KeyfileHome h(user);
    ASSERT_TRUE(h.apply(64));
    change_from_outside("mizzlet-capybara_64px", 72);
    // The guard's first look at GSettings is its decision; the theme is picked before the next.
    int looks = 0;
    h.around_main_work = [&](bool after) {
        if (!after && ++looks == 2) set_user_values({"DMZ-White", 72});
    };
    EXPECT_EQ(h.recheck(), cursor::RecheckOutcome::SizeFollowed);
    h.around_main_work = nullptr;
    EXPECT_EQ(user_values(), (DesktopCursorValues{"DMZ-White", 72}));
    EXPECT_EQ(h.recheck(), cursor::RecheckOutcome::Released);
    EXPECT_EQ(user_values(), (DesktopCursorValues{"DMZ-White", 72}));
    EXPECT_FALSE(cursor::read_cursor_theme_status(h.app).active);
    EXPECT_EQ(h.app.emitted().back().payload["active"], false);
    EXPECT_EQ(h.recheck(), cursor::RecheckOutcome::NotActive);
    EXPECT_EQ(user_values(), (DesktopCursorValues{"DMZ-White", 72}));
    expect_keyfile_holds({"DMZ-White", 72});
}

// A damaged settings file while a pack is on: the restore sets the desktop's default and says
// the saved setting could not be read; an apply in between says a restore will.
TEST(KeyfileCursorSetting, DamagedSettingsFileRestoresTheDefaultAndSaysSo) {
    for (const char* damage : {R"({"theme": {"name": "mizzlet-capy)", R"({"theme": {"name": 5, "size": "64"}})",
                               R"({"earlier": {"gsettings": {"theme": ["Adwaita"]}}})"}) {
        SCOPED_TRACE(damage);
        KeyfileHome h(DesktopCursorValues{"Adwaita", 30});
        ASSERT_TRUE(h.apply(64));
        ASSERT_TRUE(common::write_file_replacing(h.settings_file(), damage));
        auto restored = h.restore();
        ASSERT_TRUE(restored) << restored.error();
        EXPECT_EQ(user_values(), DesktopCursorValues{});
        EXPECT_EQ(restored->notice, "无法读取保存的指针设置 " + h.settings_file().string() + "，已改为桌面默认指针");
        EXPECT_EQ(h.app.emitted().back().payload["notice"], *restored->notice);
        EXPECT_FALSE(restored->active);

        ASSERT_TRUE(h.apply(64));
        ASSERT_TRUE(common::write_file_replacing(h.settings_file(), damage));
        auto applied = h.apply(32);
        ASSERT_TRUE(applied) << applied.error();
        EXPECT_EQ(applied->notice,
                  "无法读取保存的指针设置 " + h.settings_file().string() + "，恢复时将改为桌面默认指针");
        EXPECT_EQ(h.app.emitted().back().payload["notice"], *applied->notice);
        EXPECT_TRUE(applied->active);
        ASSERT_TRUE(h.restore());
        EXPECT_EQ(user_values(), DesktopCursorValues{});
    }
}

// A damaged settings file with no pack on: a restore leaves the user's setting alone, and says
// it could not read the file, not that it set the desktop's default.
TEST(KeyfileCursorSetting, DamagedSettingsFileWithNoPackOnChangesNothingAndSaysSo) {
    const DesktopCursorValues user{"Adwaita", 30};
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> damage;
    } cases[] = {
        {"truncated",
         [](const fs::path& file) { ASSERT_TRUE(common::write_file_replacing(file, R"({"theme": {"na)")); }},
        {"junk", [](const fs::path& file) { ASSERT_TRUE(common::write_file_replacing(file, "\x01\x7f junk")); }},
        {"a FIFO", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"a link to nothing", [](const fs::path& file) { fs::create_symlink(file.parent_path() / "gone", file); }},
        {"50 MB",
         [](const fs::path& file) {
             ASSERT_TRUE(common::write_file_replacing(file, "{" + std::string(50u << 20, ' ') + "}"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyfileHome h(user);
        c.damage(h.settings_file());
        auto restored = h.restore();
        ASSERT_TRUE(restored) << restored.error();
        EXPECT_EQ(user_values(), user);
        expect_keyfile_holds(user);
        EXPECT_EQ(restored->notice, "无法读取保存的指针设置 " + h.settings_file().string() + "，桌面指针未改动");
        EXPECT_EQ(h.app.emitted().back().payload["notice"], *restored->notice);
        EXPECT_FALSE(restored->active);
    }
}

// A size the user sets on our theme stays exactly as set, one the pack cannot draw too (24 is
// the desktop's own default size): nothing of ours writes over it, the record follows it as near
// as the studio draws, and a restore gives the user's size from before the pack back.
TEST(KeyfileCursorSetting, ASizeTheUserSetsStaysAsSet) {
    const DesktopCursorValues user{"Adwaita", 30};
    struct Case {
        std::int32_t size;
        std::uint32_t follows;  // the record's sizePx
    } cases[] = {{24, 32}, {200, 144}, {40, 40}, {84, 84}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        KeyfileHome h(user);
        ASSERT_TRUE(h.apply(48));
        const DesktopCursorValues set{"mizzlet-capybara_48px", c.size};
        gsettings_from_outside({{"cursor-size", std::to_string(c.size)}}, set);
        EXPECT_EQ(h.guard_after_change(), cursor::RecheckOutcome::SizeFollowed);
        EXPECT_EQ(user_values(), set);
        const auto status = cursor::read_cursor_theme_status(h.app);
        EXPECT_TRUE(status.active);
        EXPECT_EQ(status.size_px, c.follows);
        EXPECT_EQ(h.app.emitted().back().payload["sizePx"], c.follows);
        EXPECT_EQ(h.recheck(), cursor::RecheckOutcome::ThemeInPlace);
        EXPECT_EQ(user_values(), set);
        expect_keyfile_holds(set);
        ASSERT_TRUE(h.restore());
        EXPECT_EQ(user_values(), user);
    }
}

// A reset of the cursor theme is the user's choice of the desktop's default: after an apply the
// pack lets go, the theme stays unset (our size beside it goes back to the user's), and a later
// restore leaves it so. During an apply, the reset becomes the way back.
TEST(KeyfileCursorSetting, AResetOfTheThemeIsTheUsersChoice) {
    const DesktopCursorValues user{"Adwaita", 30};
    const DesktopCursorValues reset{std::nullopt, 30};
    {
        SCOPED_TRACE("after the apply answered");
        KeyfileHome h(user);
        ASSERT_TRUE(h.apply(48));
        gsettings_from_outside({{"cursor-theme", std::nullopt}}, {std::nullopt, 48});
        EXPECT_EQ(h.guard_after_change(), cursor::RecheckOutcome::Released);
        EXPECT_EQ(user_values(), reset);
        EXPECT_FALSE(cursor::read_cursor_theme_status(h.app).active);
        EXPECT_EQ(h.app.emitted().back().payload["active"], false);
        EXPECT_EQ(h.recheck(), cursor::RecheckOutcome::NotActive);
        ASSERT_TRUE(h.restore());
        EXPECT_EQ(user_values(), reset);
        expect_keyfile_holds(reset);
    }
    {
        SCOPED_TRACE("while the apply runs");
        KeyfileHome h(user);
        // Right after the apply has read the desktop for the way back, before it writes.
        bool done = false;
        h.around_main_work = [&](bool after) {
            if (after && !std::exchange(done, true)) set_user_values(reset);
        };
        auto applied = h.apply(48);
        h.around_main_work = nullptr;
        ASSERT_TRUE(applied) << applied.error();
        EXPECT_TRUE(done);
        EXPECT_EQ(user_values(), (DesktopCursorValues{"mizzlet-capybara_48px", 48}));
        ASSERT_TRUE(h.restore());
        EXPECT_EQ(user_values(), reset);
    }
}

// The user picks a theme alone while the pack is on, or just before a restore: the pack ends, the
// theme stays the user's, and the size ours set goes back to the user's own.
TEST(KeyfileCursorSetting, OurSizeGoesWhenTheUsersThemeEndsThePack) {
    const DesktopCursorValues user{"Adwaita", 30};
    for (const bool guard : {true, false}) {
        SCOPED_TRACE(guard ? "the guard" : "a restore");
        KeyfileHome h(user);
        ASSERT_TRUE(h.apply(48));
        gsettings_from_outside({{"cursor-theme", std::string("DMZ-White")}}, {"DMZ-White", 48});
        if (guard) {
            EXPECT_EQ(h.guard_after_change(), cursor::RecheckOutcome::Released);
        } else {
            ASSERT_TRUE(h.restore());
        }
        EXPECT_EQ(user_values(), (DesktopCursorValues{"DMZ-White", 30}));
        EXPECT_FALSE(cursor::read_cursor_theme_status(h.app).active);
        expect_keyfile_holds({"DMZ-White", 30});
    }
}

// An apply or a restore that cannot save what it must either leaves the desktop as it was or
// finishes what it changed, and says which; a way back that cannot be read is never replaced by
// the desktop's default without the user hearing of it, also across a start.
TEST(KeyfileCursorSetting, AJobThatCannotSaveSaysWhatItDid) {
    const DesktopCursorValues user{"Adwaita", 30};
    {
        SCOPED_TRACE("the state file is a folder at an apply");
        KeyfileHome h(user);
        const fs::path state = *h.app.data_dir / "cursor-theme-state.json";
        fs::create_directories(state);
        auto applied = h.apply(48);
        ASSERT_FALSE(applied);
        EXPECT_EQ(applied.error(), "无法保存指针状态 " + state.string() + ": Is a directory，桌面指针未改动");
        EXPECT_EQ(user_values(), user);
        EXPECT_TRUE(h.app.emitted().empty());
        h.start();
        EXPECT_EQ(user_values(), user);
        EXPECT_TRUE(fs::is_empty(h.home.path() / ".local/share/icons"));
    }
    {
        SCOPED_TRACE("the settings file is a folder at a restore");
        KeyfileHome h(user);
        ASSERT_TRUE(h.apply(48));
        fs::remove(h.settings_file());
        fs::create_directories(h.settings_file());
        auto restored = h.restore();
        ASSERT_TRUE(restored) << restored.error();
        const std::string file = h.settings_file().string();
        EXPECT_EQ(restored->notice, "无法读取保存的指针设置 " + file + "，已改为桌面默认指针；无法更新保存的指针设置 " +
                                        file + ": Is a directory");
        EXPECT_FALSE(restored->active);
        EXPECT_EQ(user_values(), DesktopCursorValues{});
        EXPECT_FALSE(cursor::read_cursor_theme_status(h.app).active);
        EXPECT_TRUE(fs::is_empty(h.home.path() / ".local/share/icons"));
        EXPECT_TRUE(fs::is_empty(h.home.path() / ".icons"));
        EXPECT_EQ(h.recheck(), cursor::RecheckOutcome::NotActive);
    }
    for (const char* damage : {R"({"theme": {"na)", "\x01\x7f junk", ""}) {
        SCOPED_TRACE(std::string("the settings file damaged, then a start: ") + damage);
        KeyfileHome h(user);
        ASSERT_TRUE(h.apply(48));
        ASSERT_TRUE(common::write_file_replacing(h.settings_file(), damage));
        h.start();
        EXPECT_TRUE(cursor::read_cursor_theme_status(h.app).active);
        EXPECT_EQ(user_values(), (DesktopCursorValues{"mizzlet-capybara_48px", 48}));
        auto restored = h.restore();
        ASSERT_TRUE(restored) << restored.error();
        EXPECT_EQ(restored->notice, "无法读取保存的指针设置 " + h.settings_file().string() + "，已改为桌面默认指针");
        EXPECT_EQ(user_values(), DesktopCursorValues{});
    }
}

// Two installations at once, or one and a restore: the jobs run one after the other, in the order
// they were asked, whenever the runtime's workers get to the commands; the last one asked is
// what stays.
TEST(KeyfileCursorSetting, JobsRunOneAfterTheOtherInTheOrderAsked) {
    const DesktopCursorValues user{"Adwaita", 30};
    enum class Then { Apply, TrayRestore, Restore };
    for (const Then then : {Then::Apply, Then::TrayRestore, Then::Restore}) {
        SCOPED_TRACE(then == Then::Apply     ? "two applies"
                     : then == Then::Restore ? "an apply and the studio's restore"
                                             : "an apply and the tray's restore");
        KeyfileHome h(user);
        auto table = cursor::cursor_commands();
        std::atomic<int> replies{0};
        auto ask = [&](const char* name, nlohmann::json args) {
            shell::CommandCall call{name, std::move(args), false, "cursor-studio",
                                    shell::Reply([&](bool, shell::ReplyValue) {
                                        ++replies;
                                        g_main_context_wakeup(nullptr);
                                    })};
            ASSERT_TRUE(shell::dispatch_from(table, h.app, std::move(call)));
        };
        // Every worker of the runtime busy while the calls come in.
        std::promise<void> release;
        std::shared_future<void> go = release.get_future().share();
        for (unsigned i = 0; i < 2 * std::thread::hardware_concurrency() + 2; ++i)
            h.app.runtime().spawn([go] { go.wait(); });
        ask("apply_cursor_pack", {{"payload", cursor_test::pack_json("capybara", 64)}});
        if (then == Then::Apply) ask("apply_cursor_pack", {{"payload", cursor_test::pack_json("capybara", 48)}});
        if (then == Then::Restore) ask("restore_system_cursors", nlohmann::json::object());
        if (then == Then::TrayRestore) cursor::restore_cursors_from_tray(h.app);
        release.set_value();
        // Every job told the pages of its end.
        const int asked = then == Then::TrayRestore ? 1 : 2;
        ASSERT_TRUE(test_support::wait_for([&] { return replies == asked && h.app.emitted().size() == 2; },
                                           std::chrono::seconds(60), [] { g_main_context_iteration(nullptr, TRUE); }));
        const auto status = cursor::read_cursor_theme_status(h.app);
        EXPECT_EQ(status.active, then == Then::Apply);
        if (then == Then::Apply) {
            EXPECT_EQ(status.size_px, 48u);
            EXPECT_EQ(user_values(), (DesktopCursorValues{"mizzlet-capybara_48px", 48}));
            EXPECT_TRUE(fs::exists(*h.app.data_dir / "cursors/capybara_48px/normal.ani"));
            EXPECT_TRUE(fs::exists(*h.app.data_dir / "cursors/capybara_48px/link.ani"));
            EXPECT_EQ(h.services->system->store().load().earlier->gsettings, user);
        } else {
            EXPECT_EQ(user_values(), user);
        }
    }
}

namespace {

// What lies in a home: each file's contents, each link's target (one into the home named from
// it), each folder (empty).
using HomeTree = std::map<std::string, std::pair<fs::file_type, std::string>>;

HomeTree home_tree(const fs::path& home) {
    HomeTree tree;
    for (const auto& entry : fs::recursive_directory_iterator(home)) {
        const std::string name = entry.path().lexically_relative(home).string();
        if (entry.is_symlink()) {
            const fs::path target = fs::read_symlink(entry.path());
            const fs::path inside = target.lexically_relative(home);
            tree[name] = {fs::file_type::symlink, target.is_absolute() && !inside.string().starts_with("..")
                                                      ? "~/" + inside.string()
                                                      : target.string()};
        } else if (entry.is_directory()) {
            tree[name] = {fs::file_type::directory, ""};
        } else {
            tree[name] = {fs::file_type::regular, common::read_file(entry.path()).value_or("")};
        }
    }
    return tree;
}

void put_home_tree(const fs::path& home, const HomeTree& tree) {
    for (const auto& [name, entry] : tree) {
        const fs::path path = home / name;
        fs::create_directories(path.parent_path());
        const auto& [type, content] = entry;
        if (type == fs::file_type::directory) fs::create_directories(path);
        else if (type == fs::file_type::symlink)
            fs::create_symlink(content.starts_with("~/") ? home / content.substr(2) : fs::path(content), path);
        else ASSERT_TRUE(common::write_file_replacing(path, content));
    }
}

}  // namespace

// The program may end between any two steps of an installation or a restore: at the next start
// the record names the pack the desktop shows (or no pack, and the user's setting shows), and
// nothing else of ours is left in the home.
TEST(KeyfileCursorSetting, AnEndBetweenAnyTwoStepsLeavesTheRecordAndTheDesktopAgreeing) {
    const DesktopCursorValues user{"Adwaita", 30};
    struct Job {
        const char* what;
        std::function<void(KeyfileHome&)> before;
        std::function<bool(KeyfileHome&)> run;
    } jobs[] = {
        {"apply", [](KeyfileHome&) {}, [](KeyfileHome& h) { return h.apply(48).has_value(); }},
        {"apply over another pack", [](KeyfileHome& h) { ASSERT_TRUE(h.apply(48)); },
         [](KeyfileHome& h) { return h.apply(64, "usagi").has_value(); }},
        {"restore", [](KeyfileHome& h) { ASSERT_TRUE(h.apply(64)); },
         [](KeyfileHome& h) { return h.restore().has_value(); }},
    };
    struct Point {
        std::string what;
        HomeTree home;
        DesktopCursorValues desktop;
    };
    for (const Job& job : jobs) {
        std::vector<Point> points;
        {
            KeyfileHome h(user);
            job.before(h);
            // The home as it is while the job waits for the main thread, the desktop's setting
            // before and after each of its GSettings steps.
            HomeTree home;
            auto take = [&](const std::string& what) { points.push_back({what, home, user_values()}); };
            h.around_main_work = [&](bool after) {
                if (!after) home = home_tree(h.home.path());
                take(fmt::format("{} step {}{}", job.what, points.size(), after ? " done" : ""));
            };
            ASSERT_TRUE(job.run(h));
            h.around_main_work(false);
            take(fmt::format("{}: the end", job.what));
        }
        ASSERT_FALSE(points.empty());
        for (const Point& point : points) {
            SCOPED_TRACE(point.what);
            KeyfileHome h(point.desktop);
            put_home_tree(h.home.path(), point.home);
            h.start();
            const auto state = cursor::load_cursor_state(h.app);
            const auto shown = user_values();
            std::vector<std::string> ours;  // the packs, themes and links the home holds
            for (const char* folder : {".icons", ".local/share/com.osmir.mizzlet/cursors", ".local/share/icons"}) {
                std::error_code ec;
                for (fs::directory_iterator it(h.home.path() / folder, ec), end; !ec && it != end; it.increment(ec))
                    ours.push_back(std::string(folder) + "/" + it->path().filename().string());
            }
            std::sort(ours.begin(), ours.end());
            if (state.active) {
                ASSERT_TRUE(state.active_dir && state.size_px);
                const std::string theme = "mizzlet-" + *state.active_dir;
                EXPECT_EQ(shown, (DesktopCursorValues{theme, static_cast<std::int32_t>(*state.size_px)}));
                EXPECT_EQ(ours, (std::vector<std::string>{".icons/" + theme,
                                                          ".local/share/com.osmir.mizzlet/cursors/" + *state.active_dir,
                                                          ".local/share/icons/" + theme}));
                const auto kept = h.services->system->store().load().earlier;
                ASSERT_TRUE(kept);
                EXPECT_EQ(kept->gsettings, user);
            } else {
                EXPECT_EQ(shown, user);
                EXPECT_EQ(ours, std::vector<std::string>{});
            }
        }
    }
}

// Where GSettings keeps nothing written (no session bus: dconf logs "failed to commit changes to
// dconf"), a pack shows on the parts that took it and stays there, across a start: GSettings,
// which never showed it, is nobody's answer to it; only a change away from what we wrote is the
// user's choice. Where no part took it, the apply fails and leaves nothing changed. Runs with
// --no-bus and --bus-nowhere (CTest's cursor_no_bus and cursor_bus_nowhere, under a display).
TEST(NoSessionBus, APackStaysWhereTheDesktopKeepsItAndFailsWhereNothingDoes) {
    if (!no_bus().on) GTEST_SKIP() << "runs with --no-bus and --bus-nowhere";
    ASSERT_TRUE(given_display()) << "run under a display";
    const std::string grey = "*background:\tgrey\n";
    struct Case {
        const char* what;
        DesktopCursorValues user;
        bool display;
    } cases[] = {
        {"a user who never set a theme, an X display", {}, true},
        {"a user who set a theme, an X display", {"Adwaita", 30}, true},
        {"a user who never set a theme, no display", {}, false},
        {"a user who set a theme, no display", {"Adwaita", 30}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.display && no_bus().autolaunch) continue;
        test_support::ScopedEnv display("DISPLAY", c.display ? given_display()->c_str() : nullptr);
        KeyfileHome h(c.user);
        if (c.display) set_root_resources(grey);
        auto applied = h.apply(48);
        EXPECT_EQ(user_values(), c.user);  // GSettings kept nothing
        if (!c.display) {
            ASSERT_FALSE(applied);
            EXPECT_EQ(applied.error(), "GSettings 没有保留写入的指针主题，未能应用指针包，桌面指针未改动");
            EXPECT_FALSE(fs::exists(*h.app.data_dir / "cursor-theme-state.json"));
            EXPECT_TRUE(h.app.emitted().empty());
            EXPECT_FALSE(h.services->system->store().load().theme);
            for (const char* folder : {".icons", ".local/share/icons", ".local/share/com.osmir.mizzlet/cursors"})
                EXPECT_TRUE(!fs::exists(h.home.path() / folder) || fs::is_empty(h.home.path() / folder)) << folder;
            continue;
        }
        ASSERT_TRUE(applied) << applied.error();
        EXPECT_TRUE(applied->active);
        EXPECT_EQ(cursor::cursor_status_to_json(*applied)["notShownOn"], nlohmann::ordered_json::array({"gsettings"}));
        EXPECT_EQ(applied->notice, "GSettings 没有保留写入的指针主题，指针包在那里未能显示");
        const std::string shown = grey + "Xcursor.theme:\tmizzlet-capybara_48px\nXcursor.size:\t48\n";
        EXPECT_EQ(root_resources(), shown);
        // The check the apply's own changes bring, and the next start: the pack stays.
        EXPECT_EQ(h.guard_after_change(), cursor::RecheckOutcome::ThemeInPlace);
        h.start();
        EXPECT_TRUE(cursor::read_cursor_theme_status(h.app).active);
        EXPECT_EQ(root_resources(), shown);
        EXPECT_TRUE(fs::exists(h.home.path() / ".local/share/icons/mizzlet-capybara_48px/index.theme"));
        EXPECT_EQ(user_values(), c.user);
        // A theme the user picks where ours showed ends the pack; our size beside it goes.
        set_root_resources(grey + "Xcursor.theme:\tDMZ-White\nXcursor.size:\t48\n");
        EXPECT_EQ(h.guard_after_change(), cursor::RecheckOutcome::Released);
        EXPECT_EQ(root_resources(), grey + "Xcursor.theme:\tDMZ-White\n");
        EXPECT_FALSE(cursor::read_cursor_theme_status(h.app).active);
        EXPECT_EQ(user_values(), c.user);
    }
}

namespace {

// The state letter of process `pid` ("T": stopped), from /proc.
char process_state(pid_t pid) {
    const std::string stat = common::read_file(fmt::format("/proc/{}/stat", pid)).value_or("");
    const auto end = stat.rfind(')');
    return end == std::string::npos || end + 2 >= stat.size() ? '?' : stat[end + 2];
}

// dconf's service on this run's own session bus, stopped for the scope: it answers nothing (the
// bus answers for it once the reply timeout of its configuration has passed), and takes what it
// was sent once it runs again.
class StoppedDconf {
public:
    StoppedDconf() {
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        GVariant* reply = bus ? g_dbus_connection_call_sync(
                                    bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "GetConnectionUnixProcessID", g_variant_new("(s)", "ca.desrt.dconf"),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error)
                              : nullptr;
        if (bus) g_object_unref(bus);
        EXPECT_TRUE(reply) << (error ? error->message : "");
        if (error) g_error_free(error);
        if (!reply) return;
        guint32 pid = 0;
        g_variant_get(reply, "(u)", &pid);
        g_variant_unref(reply);
        pid_ = static_cast<pid_t>(pid);
        EXPECT_EQ(::kill(pid_, SIGSTOP), 0);
        EXPECT_TRUE(test_support::wait_for([this] { return process_state(pid_) == 'T'; }));
    }
    ~StoppedDconf() {
        if (pid_) ::kill(pid_, SIGCONT);
    }
    StoppedDconf(const StoppedDconf&) = delete;
    StoppedDconf& operator=(const StoppedDconf&) = delete;
    bool stopped() const { return pid_ != 0; }

private:
    pid_t pid_ = 0;
};

// Once dconf's service answers a write of ours, it has taken every write it was sent before.
void dconf_took_every_write() {
    g_settings_set_int(desktop_view(), "cursor-blink-time", 1200);
    g_settings_sync();
}

}  // namespace

// The user's setting on dconf, and the X resources; dconf's service stopped past the bus's reply
// timeout as an installation writes GSettings (dconf logs "failed to commit changes to dconf"),
// so that it takes the write late, once it runs again. GSettings then shows our theme: the guard
// takes it for showing the pack from then on, and a restore (also one asked while the service
// was still stopped) gives the user's own values back there as everywhere.
TEST(DconfNoAnswer, AWriteTakenLateIsShownAndTheRestoreGivesTheUsersValuesBack) {
    if (!own_session_bus()) GTEST_SKIP() << "runs with --dconf";
    ASSERT_TRUE(given_display()) << "run under a display";
    test_support::ScopedEnv display("DISPLAY", given_display()->c_str());
    const DesktopCursorValues user{"Adwaita", 30};
    const DesktopCursorValues ours{"mizzlet-capybara_48px", 48};
    const std::string resources = "*background:\tgrey\nXcursor.theme:\tAdwaita\nXcursor.size:\t30\n";
    enum class Then { Restore, GuardThenAThemePicked, RestoreWhileStopped };
    for (const Then then : {Then::Restore, Then::GuardThenAThemePicked, Then::RestoreWhileStopped}) {
        SCOPED_TRACE(then == Then::Restore                 ? "a restore once ours landed"
                     : then == Then::GuardThenAThemePicked ? "the guard once ours landed, then a theme picked"
                                                           : "a restore while the service was stopped");
        KeyfileHome h(user);
        set_root_resources(resources);
        {
            StoppedDconf stopped;
            ASSERT_TRUE(stopped.stopped());
            auto applied = h.apply(48);
            ASSERT_TRUE(applied) << applied.error();
            EXPECT_TRUE(applied->active);
            EXPECT_FALSE(cursor::cursor_status_to_json(*applied).contains("notShownOn"));
            EXPECT_FALSE(applied->notice);
            EXPECT_EQ(root_resources(),
                      "*background:\tgrey\nXcursor.theme:\tmizzlet-capybara_48px\nXcursor.size:\t48\n");
            if (then == Then::RestoreWhileStopped) {
                auto restored = h.restore();
                ASSERT_TRUE(restored) << restored.error();
            }
        }
        dconf_took_every_write();
        DesktopCursorValues after = user;
        if (then == Then::Restore) {
            EXPECT_EQ(user_values(), ours);
            auto restored = h.restore();
            ASSERT_TRUE(restored) << restored.error();
        } else if (then == Then::GuardThenAThemePicked) {
            EXPECT_EQ(user_values(), ours);
            EXPECT_EQ(h.guard_after_change(), cursor::RecheckOutcome::ThemeInPlace);
            change_from_outside("DMZ-White", 48);
            EXPECT_EQ(h.guard_after_change(), cursor::RecheckOutcome::Released);
            after = {"DMZ-White", 30};
        }
        EXPECT_EQ(user_values(), after);
        EXPECT_EQ(root_resources(), resources);
        EXPECT_FALSE(cursor::read_cursor_theme_status(h.app).active);
    }
}

// While an installation's GSettings write waits for dconf's stopped service, the main loop goes on
// (a page's status call is answered, the pet drawn): here a task the loop is handed once the write
// went out lets the service run again, so the write has its answer before the bus gives up on it,
// and GSettings shows the pack as kept.
TEST(DconfNoAnswer, TheMainLoopRunsWhileAWriteWaits) {
    if (!own_session_bus()) GTEST_SKIP() << "runs with --dconf";
    const DesktopCursorValues user{"Adwaita", 30};
    KeyfileHome h(user);
    std::optional<StoppedDconf> stopped(std::in_place);
    ASSERT_TRUE(stopped->stopped());
    std::atomic<bool> writing{false};
    bool handed = false;
    h.before_desktop_write = [&] { writing = true; };
    h.around_main_work = [&](bool after) {
        if (!after || !writing || std::exchange(handed, true)) return;
        g_idle_add(
            +[](gpointer service) -> gboolean {
                static_cast<std::optional<StoppedDconf>*>(service)->reset();
                return G_SOURCE_REMOVE;
            },
            &stopped);
    };
    auto applied = h.apply(48);
    ASSERT_TRUE(applied) << applied.error();
    EXPECT_FALSE(stopped);
    EXPECT_EQ(user_values(), (DesktopCursorValues{"mizzlet-capybara_48px", 48}));
    const auto ours = h.services->system->store().load().theme;
    ASSERT_TRUE(ours);
    EXPECT_EQ(ours->unanswered_on, std::vector<platform::DesktopCursorPart>{});
    ASSERT_TRUE(h.restore());
    EXPECT_EQ(user_values(), user);
}

// The program ends (kill -9) while an installation's GSettings write waits for dconf's stopped
// service, and starts again: the home as it lay when that write went out, the X resources as
// they were (their write comes after). Started while the service is still stopped, it ends the
// pack (the user's values show, and nobody was told that the pack did) but keeps the way back:
// once the service runs again and takes our write late, the user's values come back, never the
// desktop's default. Started after the service took our write, it shows the pack everywhere.
TEST(DconfNoAnswer, AStartAfterAnEndWhileOurWriteWaitedKeepsTheWayBack) {
    if (!own_session_bus()) GTEST_SKIP() << "runs with --dconf";
    ASSERT_TRUE(given_display()) << "run under a display";
    test_support::ScopedEnv display("DISPLAY", given_display()->c_str());
    const DesktopCursorValues user{"Adwaita", 30};
    const DesktopCursorValues ours{"mizzlet-capybara_48px", 48};
    const std::string resources = "*background:\tgrey\n";
    for (const bool resumed_first : {false, true}) {
        SCOPED_TRACE(resumed_first ? "started once the service took our write"
                                   : "started while the service was stopped");
        std::optional<StoppedDconf> stopped;
        HomeTree at_write;
        {
            KeyfileHome h(user);
            set_root_resources(resources);
            stopped.emplace();
            ASSERT_TRUE(stopped->stopped());
            h.before_desktop_write = [&] {
                if (at_write.empty()) at_write = home_tree(h.home.path());
            };
            ASSERT_TRUE(h.apply(48));
            ASSERT_FALSE(at_write.empty());
        }
        set_root_resources(resources);
        if (resumed_first) {
            stopped.reset();
            dconf_took_every_write();
            EXPECT_EQ(user_values(), ours);
        }
        KeyfileHome h(std::nullopt);
        put_home_tree(h.home.path(), at_write);
        h.start();
        if (resumed_first) {
            EXPECT_TRUE(cursor::read_cursor_theme_status(h.app).active);
            EXPECT_EQ(user_values(), ours);
            EXPECT_EQ(root_resources(), resources + "Xcursor.theme:\tmizzlet-capybara_48px\nXcursor.size:\t48\n");
            ASSERT_TRUE(h.restore());
        } else {
            EXPECT_FALSE(cursor::read_cursor_theme_status(h.app).active);
            EXPECT_EQ(user_values(), user);
            const auto kept = h.services->system->store().load().earlier;
            ASSERT_TRUE(kept);
            EXPECT_EQ(kept->gsettings, user);
            stopped.reset();
            dconf_took_every_write();
            // The check the service's late changes bring, and a restore asked then.
            h.guard_after_change();
            auto restored = h.restore();
            ASSERT_TRUE(restored) << restored.error();
            EXPECT_FALSE(restored->notice);
        }
        EXPECT_EQ(user_values(), user);
        EXPECT_EQ(root_resources(), resources);
        EXPECT_FALSE(cursor::read_cursor_theme_status(h.app).active);
        EXPECT_FALSE(cursor::kept_cursor_notice(h.app));
    }
}

// Whatever the caller's environment names, GLib here uses the temporary folder of its own.
TEST(KeyfileCursorSetting, SettingsAreThisTestsOwnNeverTheCallers) {
    EXPECT_EQ(fs::path(g_get_user_config_dir()), config_home());
    if (!callers_config()) GTEST_SKIP() << "no XDG_CONFIG_HOME of the caller's (ctest names one)";
    EXPECT_NE(fs::path(*callers_config()), config_home());
    KeyfileHome h(DesktopCursorValues{"Adwaita", 30});
    ASSERT_TRUE(h.apply(64));
    std::error_code ec;
    EXPECT_FALSE(fs::exists(fs::path(*callers_config()) / "glib-2.0", ec));
    EXPECT_FALSE(fs::exists(fs::path(*callers_config()) / "dconf", ec));
    ASSERT_TRUE(h.restore());
}

namespace {

// Where the inner run under its own session bus finds the folder made for it.
constexpr char kSessionConfig[] = "MIZZLET_TEST_DCONF_CONFIG";
// The session bus's own configuration, but that it answers a call its service has not answered
// within 2 s, for the service (dconf's) stopped by a test: D-Bus's own 25 s need not pass.
constexpr char kSessionBusConfig[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <include>/usr/share/dbus-1/session.conf</include>
  <limit name="reply_timeout">2000</limit>
</busconfig>
)";
constexpr int kSkipped = 77;  // CTest's SKIP_RETURN_CODE

// Runs this program again under dbus-run-session, with dconf and the folder `config`.
int run_under_session_bus(const fs::path& config, int argc, char** argv) {
    gchar* tool = g_find_program_in_path("dbus-run-session");
    if (!tool) {
        std::fprintf(stderr, "skipped: dbus-run-session is not installed (dbus-daemon)\n");
        return kSkipped;
    }
    g_free(tool);
    const fs::path bus_config = config / "session-bus.conf";
    if (auto written = common::write_file_replacing(bus_config, kSessionBusConfig); !written) {
        std::fprintf(stderr, "%s: %s\n", bus_config.c_str(), written.error().c_str());
        return 1;
    }
    std::vector<std::string> args{"dbus-run-session", "--config-file=" + bus_config.string(), "--",
                                  fs::read_symlink("/proc/self/exe").string()};
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    std::vector<char*> argp;
    for (auto& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("GSETTINGS_BACKEND", "dconf", 1);
    ::setenv(kSessionConfig, config.c_str(), 1);
    gint status = 0;
    GError* error = nullptr;
    if (!g_spawn_sync(nullptr, argp.data(), nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_CHILD_INHERITS_STDIN),
                      nullptr, nullptr, nullptr, nullptr, &status, &error)) {
        std::fprintf(stderr, "dbus-run-session: %s\n", error->message);
        g_error_free(error);
        return 1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

// --dconf: the same cases on dconf, under a private session bus (skipped where none can start).
int main(int argc, char** argv) {
    bool dconf = false;
    std::optional<std::string_view> no_bus_arg;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        dconf = dconf || arg == "--dconf";
        if (arg == "--no-bus" || arg == "--bus-nowhere") no_bus_arg = arg;
    }
    if (const char* config = std::getenv("XDG_CONFIG_HOME")) callers_config() = config;
    // Before GLib reads the folders (it keeps them) and picks the backend: a folder of this run's
    // own, made here, or by the run that started this one under its session bus.
    std::optional<test_support::TempDir> own_config;
    const char* inner = std::getenv(kSessionConfig);
    if (dconf && inner) {
        own_session_bus() = true;
        config_home() = inner;
        callers_config() = std::getenv("MIZZLET_TEST_CALLERS_CONFIG") ? std::getenv("MIZZLET_TEST_CALLERS_CONFIG")
                                                                      : std::optional<std::string>();
    } else {
        own_config.emplace();
        config_home() = own_config->path();
        if (dconf) {
            if (callers_config()) ::setenv("MIZZLET_TEST_CALLERS_CONFIG", callers_config()->c_str(), 1);
            return run_under_session_bus(config_home(), argc, argv);
        }
        ::setenv("XDG_CONFIG_HOME", config_home().c_str(), 1);
        ::setenv("GSETTINGS_BACKEND", no_bus_arg ? "dconf" : "keyfile", 1);
    }
    if (no_bus_arg) {
        gchar* tool = g_find_program_in_path("dbus-run-session");
        if (!tool) {
            std::fprintf(stderr, "skipped: dbus-run-session is not installed (dbus-daemon)\n");
            return kSkipped;
        }
        g_free(tool);
        no_bus().on = true;
        // Where dconf's reader and the service a bus of the test's own starts meet.
        const fs::path runtime = config_home() / "run";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        if (*no_bus_arg == "--no-bus") {
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
            gchar* launcher = g_find_program_in_path("dbus-launch");
            no_bus().autolaunch = launcher != nullptr;
            g_free(launcher);
            if (no_bus().autolaunch)
                std::fprintf(stderr, "dbus-launch starts a bus for a display here: only the cases without one run\n");
        } else {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
        }
    }
    if (const char* display = std::getenv("DISPLAY")) given_display() = display;
    ::unsetenv("DISPLAY");
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, kInterface, TRUE) : nullptr;
    if (!schema) {
        std::fprintf(stderr, "%s is not installed (gsettings-desktop-schemas)\n", kInterface);
        return 1;
    }
    g_settings_schema_unref(schema);
    if (dconf || no_bus_arg) {
        GSettingsBackend* backend = g_settings_backend_get_default();
        const bool is_dconf = std::string_view(G_OBJECT_TYPE_NAME(backend)) == "DConfSettingsBackend";
        g_object_unref(backend);
        if (!is_dconf) {
            std::fprintf(stderr, "skipped: GIO has no dconf backend here (dconf-gsettings-backend)\n");
            return kSkipped;
        }
    }
    (void)desktop_view();
    ::testing::InitGoogleTest(&argc, argv);
    // Without a bus, only what is about it: the other cases need GSettings to keep what they set.
    if (no_bus_arg) GTEST_FLAG_SET(filter, "NoSessionBus.*");
    return RUN_ALL_TESTS();
}
