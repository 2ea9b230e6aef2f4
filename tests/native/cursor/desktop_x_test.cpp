// Under a virtual display: installing a pack names its theme in the root window's resources
// (and in GSettings where the schema exists), libXcursor finds the pack's cursors by that name,
// and the restore puts back exactly the setting from before.
#include <atomic>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>
#include <string>

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <X11/Xcursor/Xcursor.h>

#include "cursor/guard.hpp"
#include "cursor/install.hpp"
#include "cursor/state.hpp"
#include "cursor/scheme.hpp"
#include "cursor/support.hpp"
#include "cursor/x_resources.hpp"
#include "support/wait.hpp"

using namespace mizzlet;
using cursor_test::root_resources;
using cursor_test::set_root_resources;

namespace {

bool has_interface_schema() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE) : nullptr;
    if (schema) g_settings_schema_unref(schema);
    return schema != nullptr;
}

// A client connected for the whole run: without one the server resets, resources and all, each
// time its last client leaves, and a test that starts meanwhile may find it out of reach.
xcb_connection_t* display_session() {
    static xcb_connection_t* session = xcb_connect(nullptr, nullptr);
    return session;
}

// A home with the real cursor services over the display.
struct DisplayHome {
    xcb_connection_t* session = display_session();
    test_support::TempHome home;
    test_support::FakeApp app;
    std::shared_ptr<cursor::CursorServices> services;
    DisplayHome() {
        app.data_dir = home.path() / ".local/share/com.osmir.mizzlet";
        services = cursor::make_cursor_services(app);
    }
};

}  // namespace

TEST(DesktopCursorX, PackThemeIsNamedOnTheDesktopAndRestoreSetsTheEarlierOneBack) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under a virtual display";
    DisplayHome h;
    auto& [session, home, app, services] = h;
    auto desktop = platform::system_desktop_cursor_settings();

    const std::string before_text = "*background:\tgrey\nXcursor.theme:\tDMZ-White\n";
    set_root_resources(before_text);
    GSettings* settings = has_interface_schema() ? g_settings_new("org.gnome.desktop.interface") : nullptr;
    if (settings) {
        g_settings_set_string(settings, "cursor-theme", "Breeze");
        g_settings_reset(settings, "cursor-size");
    }
    const platform::DesktopCursorSetting before = desktop->read().value();
    EXPECT_EQ(before.x_resources, (platform::DesktopCursorValues{"DMZ-White", std::nullopt}));

    auto payload = cursor::read_cursor_pack_payload(cursor_test::pack_json("capybara", 48));
    ASSERT_TRUE(payload);
    auto status = cursor::apply_cursor_pack_job(app, *services, *payload);
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(root_resources(), "*background:\tgrey\nXcursor.theme:\tmizzlet-capybara_48px\nXcursor.size:\t48\n");
    if (settings) {
        gchar* theme = g_settings_get_string(settings, "cursor-theme");
        EXPECT_STREQ(theme, "mizzlet-capybara_48px");
        g_free(theme);
        EXPECT_EQ(g_settings_get_int(settings, "cursor-size"), 48);
    }
    // What an X program asks for by that theme name comes from the pack, found where libXcursor
    // looks for everyone (Debian 12's looks in ~/.icons, not in the data home).
    ::unsetenv("XCURSOR_PATH");
    XcursorImages* arrow = XcursorLibraryLoadImages("left_ptr", "mizzlet-capybara_48px", 48);
    ASSERT_TRUE(arrow);
    EXPECT_EQ(arrow->nimage, 2);
    EXPECT_EQ(arrow->images[0]->xhot, 3u);
    XcursorImagesDestroy(arrow);

    ASSERT_TRUE(cursor::restore_cursor_scheme(app, *services));
    EXPECT_EQ(root_resources(), before_text);
    EXPECT_EQ(desktop->read().value(), before);
    if (settings) {
        GVariant* size = g_settings_get_user_value(settings, "cursor-size");
        EXPECT_EQ(size, nullptr);  // reset, as it was: not 48, not the default written out
        if (size) g_variant_unref(size);
        g_object_unref(settings);
    }
}

TEST(DesktopCursorX, GuardPutsThePackBackWhenAnotherProgramChangesTheResources) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under a virtual display";
    DisplayHome h;
    auto& [session, home, app, services] = h;
    set_root_resources("*background:\tgrey\n");
    auto payload = cursor::read_cursor_pack_payload(cursor_test::pack_json("capybara", 48));
    ASSERT_TRUE(payload);
    ASSERT_TRUE(cursor::apply_cursor_pack_job(app, *services, *payload));

    std::atomic<bool> running{true};
    std::promise<void> watching;
    cursor::GuardDeps deps;
    deps.running = [&] { return running.load(); };
    deps.watching = [&] { watching.set_value(); };
    deps.sleep = [](std::chrono::milliseconds) {};
    std::thread guard([&] { cursor::cursor_guard_loop(app, services, deps); });
    ASSERT_EQ(watching.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);

    // Another program (xrdb -load of a file without our line) leaves no theme named, at another
    // size: the pack comes back at that size, and the pages hear of it.
    auto watch = platform::system_desktop_cursor_settings()->watch();
    ASSERT_TRUE(watch) << watch.error();
    set_root_resources("*background:\tgrey\nXcursor.size:\t84\n");
    const std::string repaired = "*background:\tgrey\nXcursor.size:\t84\nXcursor.theme:\tmizzlet-capybara_48px\n";
    // The state is saved just after the desktop is written: bounded waits for both.
    test_support::wait_for(
        [&] { return root_resources() == repaired && cursor::load_cursor_state(app).size_px == 84u; },
        std::chrono::seconds(30), [&] { (void)(*watch)->wait(std::chrono::milliseconds(50)); });
    EXPECT_EQ(root_resources(), repaired);
    EXPECT_EQ(cursor::load_cursor_state(app).size_px, 84u);
    EXPECT_EQ(cursor::load_cursor_state(app).size_id, std::string("lg"));

    running = false;
    set_root_resources(repaired);  // wakes the thread to see it should end
    guard.join();
    ASSERT_TRUE(cursor::restore_cursor_scheme(app, *services));
    EXPECT_EQ(root_resources(), "*background:\tgrey\n");
}

// A size the user sets in the resources on our theme, one the pack cannot draw too, stays as
// set: libXcursor gives the pack's cursors at that size (the nearest it has), and the record
// follows it as near as the studio draws.
TEST(DesktopCursorX, ASizeTheUserSetsStaysAndThePackShowsAtIt) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under a virtual display";
    DisplayHome h;
    auto& [session, home, app, services] = h;
    set_root_resources("*background:\tgrey\n");
    auto payload = cursor::read_cursor_pack_payload(cursor_test::pack_json("capybara", 48));
    ASSERT_TRUE(payload);
    ASSERT_TRUE(cursor::apply_cursor_pack_job(app, *services, *payload));
    const std::string set = "*background:\tgrey\nXcursor.theme:\tmizzlet-capybara_48px\nXcursor.size:\t24\n";
    set_root_resources(set);
    EXPECT_EQ(cursor::recheck_cursor_pack(app, *services), cursor::RecheckOutcome::SizeFollowed);
    EXPECT_EQ(root_resources(), set);
    EXPECT_EQ(cursor::load_cursor_state(app).size_px, 32u);
    ::unsetenv("XCURSOR_PATH");
    XcursorImages* arrow = XcursorLibraryLoadImages("left_ptr", "mizzlet-capybara_48px", 24);
    ASSERT_TRUE(arrow);
    EXPECT_EQ(arrow->nimage, 2);
    EXPECT_EQ(arrow->images[0]->size, 48u);
    EXPECT_EQ(arrow->images[0]->xhot, 3u);
    XcursorImagesDestroy(arrow);
    ASSERT_TRUE(cursor::restore_cursor_scheme(app, *services));
    EXPECT_EQ(root_resources(), "*background:\tgrey\n");
}
