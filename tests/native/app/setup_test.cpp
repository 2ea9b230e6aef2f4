#include "app/setup.hpp"
#include "app/tray_events.hpp"
#include "app/tray_menu.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <chrono>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "ai_monitor/monitor_state.hpp"
#include "autostart/desktop_entry.hpp"
#include "autostart/login_launch.hpp"
#include "bridge/pet_commands.hpp"
#include "input/hit.hpp"
#include "support/fake_app.hpp"
#include "support/fake_tray.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

using namespace mizzlet;

namespace {

shell::Monitor monitor(int x, int y, unsigned w, unsigned h, double scale) {
    shell::Monitor m;
    m.position = {x, y};
    m.size = {w, h};
    m.work_area_position = {x, y};
    m.work_area_size = {w, h};
    m.scale_factor = scale;
    return m;
}

}  // namespace

TEST(Placement, WorkedExamples) {
    struct Case {
        shell::Monitor m;
        double scale, width, height, x, y;
    } cases[] = {
        {monitor(0, 0, 1920, 1040, 1.0), 0.65, 364, 454, 1532, 578},
        {monitor(0, 0, 3840, 2080, 1.5), 0.8, 448, 532, 2088, 846.6666666666666},
        {monitor(0, 0, 1366, 728, 1.0), 0.4, 224, 324, 1118, 396},
        {monitor(0, 0, 3840, 2110, 1.0), 1.0, 560, 636, 3256, 1466},
        {monitor(0, 0, 1920, 1040, 0.5), 0.65, 364, 454, 1532, 578},     // below 1.0 counts as 1.0
        {monitor(1920, 0, 1920, 1040, 1.0), 0.65, 364, 454, 3452, 578},  // second monitor
        {monitor(100, 50, 200, 200, 1.0), 0.4, 224, 324, 108, 58},       // too small: 8 from left/top
    };
    for (const auto& c : cases) {
        auto p = app::place_pet_window(c.m);
        EXPECT_EQ(p.scale, c.scale) << c.m.work_area_size.width;
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        EXPECT_NEAR(p.x, c.x, 1e-9);
        EXPECT_NEAR(p.y, c.y, 1e-9);
    }
}

TEST(Placement, ScaleSnapsTiesToTheSmallerValue) {
    auto tall = 1e9;  // the width decides
    auto width_for = [](double r) { return r * 560 / 0.22; };
    EXPECT_EQ(app::default_pet_scale(width_for(0.45), tall), 0.4);
    EXPECT_EQ(app::default_pet_scale(width_for(0.9), tall), 0.8);
    EXPECT_EQ(app::default_pet_scale(width_for(0.72), tall), 0.65);
    EXPECT_EQ(app::default_pet_scale(width_for(0.73), tall), 0.8);
    EXPECT_EQ(app::default_pet_scale(width_for(0.1), tall), 0.4);
    EXPECT_EQ(app::default_pet_scale(width_for(7), tall), 1.0);
    EXPECT_EQ(app::default_pet_scale(NAN, 1040), 0.65);  // b = 0.6 decides
    EXPECT_EQ(app::default_pet_scale(NAN, NAN), 0.65);
}

namespace {

struct Services {
    test_support::TempHome home;  // the setup loads (and first creates) the quota store below it
    std::vector<std::string> shortcuts;
    std::vector<std::function<void()>> presses;  // each bound shortcut's handler, as the system keeps it
    std::string refuse;                          // accelerator whose grab fails
    std::shared_ptr<test_support::FakeTray> tray = std::make_shared<test_support::FakeTray>();
    bool tray_fails = false;
    int spawns = 0;  // monitor threads asked for

    app::DesktopServices make() {
        app::DesktopServices s;
        s.register_shortcut = [this](const std::string& accel, std::function<void()> on_press) -> shell::Result<void> {
            if (accel == refuse) return std::unexpected(std::string("grab refused"));
            shortcuts.push_back(accel);
            presses.push_back(std::move(on_press));
            return {};
        };
        s.create_tray = [this](shell::TrayIconDefinition given) -> shell::Result<std::shared_ptr<shell::TrayPort>> {
            if (tray_fails) return std::unexpected(std::string("no tray"));
            tray->definition = std::move(given);
            return std::static_pointer_cast<shell::TrayPort>(tray);
        };
        s.spawn_thread = [this](std::function<void()>) -> shell::Result<void> {
            ++spawns;
            return {};  // the monitor loop itself never runs here
        };
        return s;
    }
};

// A fake application with the program's own states, as start-up registers them.
struct StartingApp {
    test_support::FakeApp app;
    StartingApp() { app::manage_app_states(app, nullptr); }
};

}  // namespace

TEST(Setup, RegistersShortcutsAndBuildsTheTray) {
    StartingApp first;
    Services services;
    ASSERT_TRUE(app::setup_app(first.app, services.make()));
    EXPECT_EQ(services.shortcuts, (std::vector<std::string>{"<Ctrl><Shift>Q", "<Ctrl><Shift>H"}));
    EXPECT_EQ(services.tray->definition.id, "main-tray");
    EXPECT_EQ(services.tray->definition.tooltip, "Mizzlet · 左键打开控制中心 / 右键托盘菜单");
    EXPECT_TRUE(first.app.try_state<app::TrayUiState>());

    StartingApp second;
    Services refusing;
    refusing.refuse = "<Ctrl><Shift>Q";
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(app::setup_app(second.app, refusing.make()));  // a refused grab does not stop start-up
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "quit shortcut register failed: grab refused\n");
    EXPECT_EQ(refusing.shortcuts, std::vector<std::string>{"<Ctrl><Shift>H"});

    StartingApp third;
    Services broken;
    broken.tray_fails = true;
    auto result = app::setup_app(third.app, broken.make());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "no tray");
}

// The grabs outlive the application (the system keeps them for the process): a press after it
// is gone reaches nothing, while one before it still acts.
TEST(Setup, AShortcutPressedAfterItsApplicationIsGoneDoesNothing) {
    Services services;
    auto starting = std::make_unique<StartingApp>();
    ASSERT_TRUE(app::setup_app(starting->app, services.make()));
    ASSERT_EQ(services.presses.size(), 2u);
    services.presses[0]();  // the quit shortcut
    EXPECT_EQ(starting->app.exit_requests, std::vector<int>{0});
    starting.reset();
    for (auto& press : services.presses) press();
}

TEST(Setup, PlacesTheWindowAndSwitchesClickThroughOn) {
    StartingApp starting;
    auto& app = starting.app;
    auto window = app.add_window("main");
    window->primary = monitor(0, 0, 1920, 1040, 1.0);  // no current monitor: the primary stands in
    Services services;
    ASSERT_TRUE(app::setup_app(app, services.make()));
    EXPECT_EQ(window->size.width, 364);
    EXPECT_EQ(window->size.height, 454);
    EXPECT_EQ(window->position.x, 1532);
    EXPECT_EQ(window->position.y, 578);
    EXPECT_TRUE(app.state<input::PetHitState>()->click_through.load());
    EXPECT_TRUE(*window->ignoring_cursor);
    EXPECT_TRUE(input::pet_geometry(app).valid);

    StartingApp no_monitor;
    auto lonely = no_monitor.app.add_window("main");
    Services more;
    ASSERT_TRUE(app::setup_app(no_monitor.app, more.make()));
    EXPECT_EQ(lonely->size.width, 0);  // keeps the size it was created with
}

// The program grabs the shortcuts before any window exists, places the pet window before its
// event loop runs and starts the rest from the loop: the placing touches no service, the
// shortcuts start nothing else, the second half makes the rest and grabs nothing again.
TEST(Setup, ThePetWindowIsPlacedBeforeAnyServiceStarts) {
    StartingApp starting;
    auto& app = starting.app;
    app.manage(ai_monitor::make_ai_monitor_state());
    auto window = app.add_window("main");
    window->primary = monitor(0, 0, 1920, 1040, 1.0);
    Services services;
    app::setup_pet_window(app);
    EXPECT_EQ(window->position.x, 1532);
    EXPECT_EQ(window->position.y, 578);
    EXPECT_TRUE(*window->ignoring_cursor);
    EXPECT_TRUE(input::pet_geometry(app).valid);
    EXPECT_FALSE(app.try_state<app::TrayUiState>());
    EXPECT_TRUE(services.shortcuts.empty());
    EXPECT_EQ(services.spawns, 0);

    app::register_shortcuts(app, services.make());
    EXPECT_EQ(services.shortcuts.size(), 2u);
    EXPECT_FALSE(app.try_state<app::TrayUiState>());
    EXPECT_EQ(services.spawns, 0);

    ASSERT_TRUE(app::start_services(app, services.make()));
    EXPECT_TRUE(app.try_state<app::TrayUiState>());
    EXPECT_EQ(services.shortcuts.size(), 2u);
    EXPECT_EQ(services.spawns, 1);        // the monitor thread
    EXPECT_EQ(window->position.x, 1532);  // left where the first half put it
}

TEST(Setup, TrayClicksReachThePageExceptTheHeader) {
    StartingApp starting;
    Services services;
    ASSERT_TRUE(app::setup_app(starting.app, services.make()));
    (void)bridge::take_pet_commands(starting.app);  // the pet page listens
    // The version line is disabled, yet a menu host may still send its click.
    services.tray->click(app::kTrayHeaderId);
    EXPECT_TRUE(starting.app.emitted().empty());
    services.tray->click("toggle:keyboard");
    ASSERT_EQ(starting.app.emitted().size(), 1u);
    EXPECT_EQ(starting.app.emitted()[0].name, "pet-command");
    EXPECT_EQ(starting.app.emitted()[0].payload, "toggle:keyboard");
}

TEST(Setup, TheTrayShowsBothShortcutsBesideTheirExactLabels) {
    StartingApp starting;
    Services services;
    ASSERT_TRUE(app::setup_app(starting.app, services.make()));
    std::map<std::string, std::pair<std::string, std::string>> shown;  // id -> label, accelerator
    std::function<void(const shell::MenuNode&)> walk = [&](const shell::MenuNode& node) {
        for (const auto& child : node.children) {
            if (!child.accelerator.empty()) shown[child.id] = {child.label, child.accelerator};
            walk(child);
        }
    };
    walk(services.tray->definition.menu);
    using Shown = std::map<std::string, std::pair<std::string, std::string>>;
    EXPECT_EQ(shown, (Shown{{"toggle:peek", {"贴边躲猫猫", "CmdOrCtrl+Shift+H"}},
                            {"action:quit", {"退出 Mizzlet", "CmdOrCtrl+Shift+Q"}}}));
    // Each one is the combination the global shortcut grabs.
    for (const auto& [id, entry] : shown) {
        const char* grabbed = id == "action:quit" ? app::kQuitShortcut : app::kPeekShortcut;
        EXPECT_EQ(app::parse_shortcut(entry.second), app::parse_shortcut(grabbed)) << id;
    }
}

TEST(SetupDeathTest, AMonitorThreadThatCannotStartEndsTheProcessWith101) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto run_setup = [] {
        StartingApp starting;
        starting.app.manage(ai_monitor::make_ai_monitor_state());
        Services services;
        app::DesktopServices desktop = services.make();
        desktop.spawn_thread = [](std::function<void()>) -> shell::Result<void> {
            return std::unexpected(std::string("Resource temporarily unavailable"));
        };
        (void)app::setup_app(starting.app, desktop);
        std::fprintf(stderr, "setup went on\n");
        std::exit(0);
    };
    EXPECT_EXIT(run_setup(), ::testing::ExitedWithCode(101),
                "^failed to spawn thread: Resource temporarily unavailable\n$");
}

TEST(Setup, StartsTheMonitorThreadOnce) {
    StartingApp starting;
    auto monitor = ai_monitor::make_ai_monitor_state();
    starting.app.manage(monitor);
    Services services;
    ASSERT_TRUE(app::setup_app(starting.app, services.make()));
    EXPECT_EQ(services.spawns, 1);
    EXPECT_EQ(monitor->app, &starting.app);
}

// The tray's start-at-login item: the menu starts with the entry's state, each click switches
// the real entry on the blocking pool, and the mark follows.
TEST(Setup, TrayStartAtLoginItemSwitchesTheEntryAndItsMark) {
    Services services;
    StartingApp starting;
    const auto entry = services.home / ".config/autostart/com.osmir.mizzlet.desktop";
    ASSERT_TRUE(autostart::write_autostart_entry(entry, "/opt/old/mizzlet", "Mizzlet"));
    ASSERT_TRUE(app::setup_app(starting.app, services.make()));
    // The entry names an installed program, wherever this test runs from: a checkout below /tmp
    // is a temporary folder, where switching on is refused.
    auto launch = starting.app.state<autostart::LoginLaunch>();
    launch->executable = [] { return std::optional<std::filesystem::path>("/opt/mizzlet/mizzlet"); };
    launch->service = autostart::xdg_login_service(launch->executable);
    std::function<const shell::MenuNode*(const shell::MenuNode&)> find =
        [&](const shell::MenuNode& node) -> const shell::MenuNode* {
        if (node.id == "toggle:autostart") return &node;
        for (const auto& child : node.children)
            if (auto found = find(child)) return found;
        return nullptr;
    };
    const shell::MenuNode* item = find(services.tray->definition.menu);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->checked);

    auto changes = [&] {
        std::size_t n = 0;
        for (const auto& e : starting.app.emitted()) n += e.name == "autostart-changed";
        return n;
    };
    for (bool expected : {false, true}) {
        const std::size_t before = changes();
        services.tray->click("toggle:autostart");
        test_support::wait_for([&] { return changes() != before; }, std::chrono::seconds(10));
        ASSERT_EQ(changes(), before + 1);
        EXPECT_EQ(std::filesystem::exists(entry), expected);
        EXPECT_EQ(services.tray->checks.at("toggle:autostart"), expected);
    }
}
