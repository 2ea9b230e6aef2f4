// The desktop's cursor setting on GIO's keyfile backend (what GIO uses without dconf, in sandboxes
// and small desktops). As in the program, this thread runs the default main loop, where the
// backend reloads the user's keyfile whenever it changes, while the installation and the restore
// run as jobs on another thread. The process has a configuration folder of its own, set before
// GLib first looks, so nobody's real settings are touched. Run with GSETTINGS_BACKEND=dconf and
// XDG_CONFIG_HOME set under a private session bus (dbus-run-session), the same cases run on dconf.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "common/files.hpp"
#include "cursor/guard.hpp"
#include "cursor/install.hpp"
#include "cursor/scheme.hpp"
#include "cursor/support.hpp"
#include "support/wait.hpp"

using namespace mizzlet;
using platform::DesktopCursorValues;
namespace fs = std::filesystem;

namespace mizzlet::platform {
void PrintTo(const DesktopCursorValues& v, std::ostream* os) {
    *os << (v.theme ? "\"" + *v.theme + "\"" : std::string("unset")) << " "
        << (v.size ? std::to_string(*v.size) : std::string("unset"));
}
}  // namespace mizzlet::platform

namespace {

constexpr char kInterface[] = "org.gnome.desktop.interface";

// The configuration folder GLib uses in this process: a temporary one of its own, unless the
// caller chose the backend and the folder (dconf on a private bus, whose service must write where
// this process reads).
fs::path& config_home() {
    static fs::path home;
    return home;
}

bool keyfile_backend() { return std::string_view(std::getenv("GSETTINGS_BACKEND")) == "keyfile"; }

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

void set_user_values(const DesktopCursorValues& values) {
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

// Another program changes the setting (the gsettings tool on the same keyfile); the main loop
// runs until the backend has seen it.
void change_from_outside(const std::string& theme, int size) {
    for (const auto& [key, value] :
         {std::pair{std::string("cursor-theme"), theme}, std::pair{std::string("cursor-size"), std::to_string(size)}}) {
        const gchar* argv[] = {"gsettings", "set", kInterface, key.c_str(), value.c_str(), nullptr};
        gint status = 0;
        GError* error = nullptr;
        ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                                 nullptr, nullptr, &status, &error))
            << (error ? error->message : "");
        ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr));
    }
    const DesktopCursorValues wanted{theme, size};
    ASSERT_TRUE(test_support::wait_for([&] { return user_values() == wanted; }, std::chrono::seconds(30),
                                       [] { g_main_context_iteration(nullptr, TRUE); }));
}

// A temporary home whose application hands main-thread work to this thread's main loop.
struct KeyfileHome {
    test_support::TempHome home;
    // The same keyfile for the gsettings tool this test starts.
    test_support::ScopedEnv config{"XDG_CONFIG_HOME", config_home().c_str()};
    test_support::FakeApp app;
    std::shared_ptr<cursor::CursorServices> services;

    explicit KeyfileHome(const DesktopCursorValues& user) {
        set_user_values(user);
        app.data_dir = home.path() / ".local/share/com.osmir.mizzlet";
        fs::create_directories(*app.data_dir);
        app.main_queue = [](std::function<void()> work) {
            GSource* source = g_idle_source_new();
            g_source_set_callback(
                source,
                +[](gpointer job) -> gboolean {
                    (*static_cast<std::function<void()>*>(job))();
                    return G_SOURCE_REMOVE;
                },
                new std::function<void()>(std::move(work)),
                +[](gpointer job) { delete static_cast<std::function<void()>*>(job); });
            g_source_attach(source, nullptr);
            g_source_unref(source);
        };
        services = cursor::make_cursor_services(app);
        app.manage(services);
    }

    common::Result<cursor::CursorThemeStatus> apply(std::uint32_t size) {
        auto payload = cursor::read_cursor_pack_payload(cursor_test::pack_json("capybara", size));
        if (!payload) return std::unexpected(payload.error());
        common::Result<cursor::CursorThemeStatus> out = std::unexpected(std::string("not run"));
        run_as_job([&] { out = cursor::apply_cursor_pack_job(app, *services, *payload); });
        return out;
    }
    common::Result<cursor::CursorThemeStatus> restore() {
        common::Result<cursor::CursorThemeStatus> out = std::unexpected(std::string("not run"));
        run_as_job([&] { out = cursor::restore_cursor_scheme(app, *services); });
        return out;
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
    // A job each, as the studio sends them, with the main loop running between and during them.
    std::vector<std::string> faults;
    for (int round = 0; round < 40; ++round) {
        const std::uint32_t size = round % 2 ? 48 : 64;
        const DesktopCursorValues ours{"mizzlet-capybara_" + std::to_string(size) + "px",
                                       static_cast<std::int32_t>(size)};
        auto applied = h.apply(size);
        if (!applied || user_values() != ours)
            faults.push_back(fmt::format("round {}: apply {}", round, applied ? "" : applied.error()));
        auto restored = h.restore();
        if (!restored || user_values() != user)
            faults.push_back(fmt::format("round {}: restore {}", round, restored ? "" : restored.error()));
    }
    running = false;
    set_user_values(user);  // a change, so the guard looks up and sees it should end
    run_as_job([&] { guard.join(); });
    EXPECT_EQ(faults, std::vector<std::string>{});
    EXPECT_EQ(user_values(), user);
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

// Names and sizes in our own file are checked before they reach the desktop: a bad one is a
// clear error, and neither the desktop's setting nor the file changes.
TEST(KeyfileCursorSetting, BadValuesInTheSettingsFileAreRefusedAndNothingIsWritten) {
    const DesktopCursorValues ours{"mizzlet-capybara_64px", 64};
    const std::string theme = R"("theme": {"name": "mizzlet-capybara_64px", "size": 64})";
    struct Case {
        std::string text;
        const char* error;  // a part of the error text
    };
    const Case cases[] = {
        {"{" + theme + R"(, "earlier": {"gsettings": {"theme": "Adwaita\nXcursor.size:\t8", "size": 24}}})",
         "Adwaita\\nXcursor.size"},
        {"{" + theme + R"(, "earlier": {"gsettings": {"theme": "../../etc", "size": 24}}})", "../../etc"},
        {"{" + theme + R"(, "earlier": {"gsettings": {"theme": "Adwaita", "size": 1000000000}}})", "1000000000"},
        {"{" + theme + R"(, "earlier": {"gsettings": {"theme": "Adwaita", "size": 10000000000}}})", "10000000000"},
        {"{" + theme + R"(, "earlier": {"xResources": {"theme": "Adwaita", "size": 4}}})", "4"},
        {"{" + theme + R"(, "earlier": {"gsettings": {"theme": "Adwaita", "size": -24}}})", "-24"},
        {R"({"theme": {"name": "mizzlet-a\tb", "size": 64}, "earlier": null})", "mizzlet-a\\tb"},
        {R"({"theme": {"name": "mizzlet-capybara_64px", "size": 1000000000}, "earlier": null})", "1000000000"},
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
    // Nor does a bad value given to the desktop directly get there.
    KeyfileHome h(ours);
    common::Result<void> written;
    run_as_job([&] {
        written = h.services->system->desktop().write({DesktopCursorValues{"Adwaita\nXcursor.size:\t8", 24}, {}});
    });
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), R"(指针主题名无效: "Adwaita\nXcursor.size:\t8")");
    EXPECT_EQ(user_values(), ours);
}

int main(int argc, char** argv) {
    // Before GLib reads the folders (it keeps them) and picks the backend.
    std::optional<test_support::TempDir> own_config;
    const char* backend = std::getenv("GSETTINGS_BACKEND");
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (backend && config && std::string_view(backend) != "memory") {
        config_home() = config;
    } else {
        own_config.emplace();
        config_home() = own_config->path();
        ::setenv("XDG_CONFIG_HOME", config_home().c_str(), 1);
        ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
    }
    ::unsetenv("DISPLAY");
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, kInterface, TRUE) : nullptr;
    if (!schema) {
        std::fprintf(stderr, "%s is not installed (gsettings-desktop-schemas)\n", kInterface);
        return 1;
    }
    g_settings_schema_unref(schema);
    (void)desktop_view();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
