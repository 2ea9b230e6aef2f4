// The control centre and the permission guide windows: their commands on a fake application
// with a driven clock, the focus rule, the size limits, the place beside the pet window, the
// guide's start-at-login rule, and two overlapping opens.
#include "app/pet_menu.hpp"

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "app/dispatcher.hpp"
#include "app/permission_guide.hpp"
#include "app/tray_events.hpp"
#include "app/window_placement.hpp"
#include "autostart/launch.hpp"
#include "bridge/bridge_state.hpp"
#include "bridge/pet_commands.hpp"
#include "bridge/tools.hpp"
#include "support/fake_app.hpp"
#include "mizzlet_version.hpp"

using namespace mizzlet;
using nlohmann::json;
using shell::WindowEvent;
using test_support::FakeApp;
using test_support::FakeWindow;

namespace {

struct MenuAnswer {
    bool ok = false;
    json value;
};

// One call through the program's command table, waited for (task commands answer on a worker).
MenuAnswer call(FakeApp& app, const std::string& name, json args = json::object(), const std::string& label = "main") {
    auto answer = std::make_shared<std::promise<MenuAnswer>>();
    auto once = std::make_shared<std::once_flag>();
    shell::Reply reply([answer, once](bool ok, json value) {
        std::call_once(*once, [&] { answer->set_value({ok, std::move(value)}); });
    });
    EXPECT_TRUE(app::dispatch_command(app, shell::CommandCall{name, std::move(args), false, label, reply})) << name;
    return answer->get_future().get();
}

shell::Monitor work_area(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h, double scale = 1) {
    shell::Monitor m;
    m.position = {x, y};
    m.size = {w, h};
    m.work_area_position = {x, y};
    m.work_area_size = {w, h};
    m.scale_factor = scale;
    return m;
}

// A fake application with the states the two windows use, a clock the test moves, and the pet
// window at the bottom right of a 1920 x 1040 work area.
struct Fixture {
    FakeApp app;
    std::shared_ptr<std::atomic<std::int64_t>> now = std::make_shared<std::atomic<std::int64_t>>(1'000'000);
    std::shared_ptr<app::PetMenuState> menu;
    std::shared_ptr<autostart::AutostartLaunch> launch = std::make_shared<autostart::AutostartLaunch>();
    std::shared_ptr<FakeWindow> pet = app.add_window("main");

    // `page_listens`: the pet page has taken its commands (it has placed its window).
    explicit Fixture(bool page_listens = true) {
        menu = std::make_shared<app::PetMenuState>([n = now] { return n->load(); });
        app.manage(menu);
        app.manage(launch);
        app.manage(std::make_shared<bridge::PetCommandQueue>());
        if (page_listens) (void)bridge::take_pet_commands(app);
        pet->physical_position = {1300, 404};
        pet->physical_size = {560, 636};
        pet->monitor = work_area(0, 0, 1920, 1040);
    }

    void advance(std::int64_t ms) { *now += ms; }

    std::shared_ptr<FakeWindow> menu_window() {
        return std::static_pointer_cast<FakeWindow>(app.get_window(app::kPetMenuLabel));
    }

    std::vector<test_support::EmittedEvent> events(const std::string& name) {
        std::vector<test_support::EmittedEvent> out;
        for (auto& e : app.emitted())
            if (e.name == name) out.push_back(e);
        return out;
    }
};

// Holds the window's build inside create_window until released, so a second call can come
// while the first is building.
class HeldBuild {
public:
    explicit HeldBuild(FakeApp& app) {
        app.before_create = [this](const config::WindowDefinition&) -> shell::Result<void> {
            std::unique_lock lock(m_);
            building_ = true;
            cv_.notify_all();
            cv_.wait(lock, [this] { return released_; });
            return {};
        };
    }
    void wait_until_building() {
        std::unique_lock lock(m_);
        cv_.wait(lock, [this] { return building_; });
    }
    void release() {
        {
            std::lock_guard lock(m_);
            released_ = true;
        }
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool building_ = false;
    bool released_ = false;
};

}  // namespace

TEST(PetMenu, FocusLossWithinTheGraceKeepsTheWindowAfterItHides) {
    struct Case {
        std::int64_t lost_after;
        bool hidden;
    } cases[] = {{0, false}, {300, false}, {449, false}, {450, true}, {10'000, true}};
    for (const auto& c : cases) {
        Fixture f;
        ASSERT_TRUE(call(f.app, "open_pet_menu", {{"state", {{"skin", "cat"}}}}).ok);
        auto window = f.menu_window();
        ASSERT_TRUE(window);
        ASSERT_TRUE(window->visible);
        f.advance(c.lost_after);
        window->fire(WindowEvent::Focused);  // ignored, as is every other event
        window->fire(WindowEvent::Moved);
        window->fire(WindowEvent::FocusLost);
        EXPECT_EQ(!window->visible, c.hidden) << c.lost_after;
        auto closed = f.events("pet-menu-closed");
        ASSERT_EQ(closed.size(), c.hidden ? 1u : 0u) << c.lost_after;
        if (c.hidden) {
            EXPECT_EQ(closed[0].target, "main");
            EXPECT_EQ(closed[0].payload, true);
            // Hiding takes the focus as well: that loss is no second closing.
            window->fire(WindowEvent::FocusLost);
            EXPECT_EQ(f.events("pet-menu-closed").size(), 1u);
        }
    }
}

TEST(PetMenu, AResizeHoldsTheFocusRuleOffFor180Ms) {
    for (auto [lost_after, hidden] : {std::pair{100, false}, std::pair{179, false}, std::pair{180, true}}) {
        Fixture f;
        ASSERT_TRUE(call(f.app, "open_pet_menu", {{"state", json::object()}}).ok);
        f.advance(10'000);
        ASSERT_TRUE(call(f.app, "resize_pet_menu", {{"height", 600}}).ok);
        EXPECT_EQ(f.menu->opened_at.load(), f.now->load() - 270);
        f.advance(lost_after);
        f.menu_window()->fire(WindowEvent::FocusLost);
        EXPECT_EQ(!f.menu_window()->visible, hidden) << lost_after;
    }
}

TEST(PetMenu, ResizeClampsTheHeightAndKeepsTheWindowBesideThePet) {
    Fixture f;
    EXPECT_TRUE(call(f.app, "resize_pet_menu", {{"height", 500}}).ok) << "no window is no error";
    ASSERT_TRUE(call(f.app, "open_pet_menu", {{"state", json::object()}}).ok);
    auto window = f.menu_window();
    for (auto [asked, given] : {std::pair{100.0, 380.0}, std::pair{1000.0, 760.0}, std::pair{500.0, 500.0}}) {
        ASSERT_TRUE(call(f.app, "resize_pet_menu", {{"height", asked}}).ok);
        EXPECT_EQ(window->size.width, 276);
        EXPECT_EQ(window->size.height, given) << asked;
        // Left of the pet with 8 px of overlap; bottom 16 below the pet window's, within the area.
        EXPECT_EQ(window->position.x, 1300 - 276 + 8);
        EXPECT_EQ(window->position.y, std::min(404 + 636 - given + 16, 1040 - given));
    }
    // Hidden: the size changes, the opening time does not.
    ASSERT_TRUE(call(f.app, "close_pet_menu").ok);
    const auto opened = f.menu->opened_at.load();
    f.advance(5'000);
    ASSERT_TRUE(call(f.app, "resize_pet_menu", {{"height", 700}}).ok);
    EXPECT_EQ(window->size.height, 700);
    EXPECT_EQ(f.menu->opened_at.load(), opened);

    // Opening again: back at 276 x 560, told the state and the opening, then shown and focused.
    f.app.add_window(app::kPermGuideLabel)->visible = true;
    window->calls.clear();
    const json state = {{"skin", "doll"}, {"toggles", {{"keyboard", false}}}};
    ASSERT_TRUE(call(f.app, "open_pet_menu", {{"state", state}}).ok);
    EXPECT_EQ(window->size.height, 560);
    EXPECT_EQ(window->calls, (std::vector<std::string>{"unminimize", "set_always_on_top:on", "set_size", "set_position",
                                                       "show", "set_focus"}));
    auto all = f.app.emitted();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[all.size() - 2].name, "pet-menu-state");
    EXPECT_EQ(all[all.size() - 2].payload, state);
    EXPECT_EQ(all.back().name, "pet-menu-opened");
    EXPECT_EQ(all.back().target, "") << "every page";
    EXPECT_FALSE(std::static_pointer_cast<FakeWindow>(f.app.get_window(app::kPermGuideLabel))->visible)
        << "opening the control centre puts the guide away";
}

TEST(PetMenu, SnapshotStoreSyncCloseAndActions) {
    Fixture f;
    EXPECT_EQ(call(f.app, "get_pet_menu_state").value, json::object());
    // Closing a control centre that never opened still tells the pet window.
    ASSERT_TRUE(call(f.app, "close_pet_menu").ok);
    ASSERT_EQ(f.events("pet-menu-closed").size(), 1u);
    EXPECT_EQ(f.events("pet-menu-closed")[0].target, "main");

    ASSERT_TRUE(call(f.app, "sync_pet_menu_state", {{"state", {{"scale", 1}}}}).ok);
    EXPECT_EQ(call(f.app, "get_pet_menu_state").value, json({{"scale", 1}}));
    EXPECT_TRUE(f.events("pet-menu-state").empty()) << "no window: no event";

    // A new window gets no events: its page asks for the stored state.
    ASSERT_TRUE(call(f.app, "open_pet_menu", {{"state", {{"scale", 2}}}}).ok);
    EXPECT_TRUE(f.events("pet-menu-state").empty());
    EXPECT_TRUE(f.events("pet-menu-opened").empty());
    ASSERT_EQ(f.app.created.size(), 1u);
    const auto& d = f.app.created[0];
    EXPECT_EQ(d.url, "pet-menu.html");
    EXPECT_EQ(d.title, "Mizzlet · 控制中心");
    EXPECT_TRUE(d.transparent && d.always_on_top && d.skip_taskbar && d.focus);
    EXPECT_FALSE(d.decorations || d.resizable || d.shadow);

    ASSERT_TRUE(call(f.app, "sync_pet_menu_state", {{"state", {{"scale", 3}}}}).ok);
    ASSERT_EQ(f.events("pet-menu-state").size(), 1u);
    ASSERT_TRUE(call(f.app, "close_pet_menu").ok);
    ASSERT_TRUE(call(f.app, "sync_pet_menu_state", {{"state", {{"scale", 4}}}}).ok);
    EXPECT_EQ(f.events("pet-menu-state").size(), 1u) << "hidden: stored, not sent";
    EXPECT_EQ(call(f.app, "get_pet_menu_state").value, json({{"scale", 4}}));

    for (const json& payload : {json{{"act", "size-reset"}}, json("size-reset")}) {
        ASSERT_TRUE(call(f.app, "dispatch_pet_menu_action", {{"payload", payload}}).ok);
        auto actions = f.events("pet-menu-action");
        EXPECT_EQ(actions.back().target, "main");
        EXPECT_EQ(actions.back().payload, payload);
    }
    // A bad state changes nothing: no store, no hiding of the guide.
    f.app.add_window(app::kPermGuideLabel)->visible = true;
    EXPECT_FALSE(call(f.app, "open_pet_menu", json::object()).ok);
    EXPECT_EQ(call(f.app, "get_pet_menu_state").value, json({{"scale", 4}}));
    EXPECT_TRUE(std::static_pointer_cast<FakeWindow>(f.app.get_window(app::kPermGuideLabel))->visible);
}

// A skin picked in the control centre takes its place among the commands of the other ways (an
// agent's switch_skin, another window's switch_pet_skin, the tray): kept in the order asked while
// the pet page does not listen, sent at once after, and kept again while a new page loads.
TEST(PetMenu, ChoicesTakeTheirPlaceAmongTheOtherWaysCommands) {
    Fixture f(false);
    auto bridge_state = bridge::make_bridge_state();
    f.app.manage(bridge_state);
    f.app.manage(std::make_shared<app::TrayActions>());
    // Each numbered as it takes its place: the page echoes the number once it has saved it.
    auto skin = [](const char* id, int n) { return json{{"act", "skin"}, {"skin", id}, {"skinSwitch", n}}; };
    auto ask = [&](std::string_view way, const char* id) {
        if (way == "agent") {
            ASSERT_TRUE(bridge::dispatch_bridge_tool(*bridge_state, f.app, "switch_skin", json{{"skin", id}}));
        } else if (way == "centre") {
            ASSERT_TRUE(call(f.app, "dispatch_pet_menu_action", {{"payload", {{"act", "skin"}, {"skin", id}}}},
                             app::kPetMenuLabel)
                            .ok);
        } else if (way == "window") {
            ASSERT_TRUE(call(f.app, "switch_pet_skin", {{"skin", id}}, "cursor-studio").ok);
        } else {
            app::handle_tray_menu_event(f.app, std::string("skin:") + id);
        }
    };
    auto sent = [&] {
        std::vector<json> out;
        for (const auto& e : f.app.emitted())
            if (e.name == "pet-command") out.push_back(e.payload);
            else if (e.name == "pet-menu-action") out.push_back(json{{"menu", e.payload}, {"to", e.target}});
        return out;
    };
    const std::vector<std::pair<std::string_view, const char*>> asked = {
        {"agent", "doll"}, {"centre", "rilakkuma"}, {"window", "cat"}, {"tray", "usagi"}, {"centre", "capybara"}};
    for (const auto& [way, id] : asked) ask(way, id);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(bridge::take_pet_commands(f.app),
              (std::vector<json>{"agent-skin:doll:1", json{{"menu", skin("rilakkuma", 2)}}, "agent-skin:cat:3",
                                 "skin:usagi:4", json{{"menu", skin("capybara", 5)}}}));

    ask("centre", "didi");
    ask("agent", "hellokitty");
    EXPECT_EQ(sent(), (std::vector<json>{json{{"menu", skin("didi", 6)}, {"to", "main"}}, "agent-skin:hellokitty:7"}));

    // Only the pet window's page going away makes the queue keep again.
    auto centre_window = f.app.add_window(app::kPetMenuLabel);
    bridge::on_pet_window_event(f.app, *centre_window, shell::WindowEvent::PageGone);
    bridge::on_pet_window_event(f.app, *f.pet, shell::WindowEvent::Moved);
    ask("tray", "cat");
    EXPECT_EQ(sent().size(), 3u);
    bridge::on_pet_window_event(f.app, *f.pet, shell::WindowEvent::PageGone);
    ask("centre", "doll");
    ask("agent", "usagi");
    EXPECT_EQ(sent().size(), 3u);
    EXPECT_EQ(bridge::take_pet_commands(f.app),
              (std::vector<json>{json{{"menu", skin("doll", 9)}}, "agent-skin:usagi:10"}));
}

TEST(PetMenu, TwoOverlappingOpensBuildOneWindow) {
    Fixture f;
    HeldBuild held(f.app);
    auto first = std::async(std::launch::async, [&] { return call(f.app, "open_pet_menu", {{"state", {{"n", 1}}}}); });
    held.wait_until_building();
    // The second open finds the window being built: it stores its state and answers at once.
    MenuAnswer second = call(f.app, "open_pet_menu", {{"state", {{"n", 2}}}});
    EXPECT_TRUE(second.ok);
    EXPECT_EQ(f.menu->snapshot(), json({{"n", 2}}));
    held.release();
    EXPECT_TRUE(first.get().ok);
    EXPECT_EQ(f.app.created.size(), 1u);
    EXPECT_FALSE(f.menu->building.load());
    EXPECT_EQ(f.menu_window()->listeners.size(), 1u);
}

// Built ahead of time, the window stays hidden until the first open shows it: no second build,
// and an open that comes while it is being built shows it once it stands.
TEST(PetMenu, APreparedWindowIsHiddenAndTheFirstOpenShowsIt) {
    Fixture f;
    ASSERT_TRUE(call(f.app, "prepare_pet_menu").ok);
    ASSERT_TRUE(call(f.app, "prepare_pet_menu").ok);
    ASSERT_EQ(f.app.created.size(), 1u);
    auto window = f.menu_window();
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->visible);
    EXPECT_EQ(window->listeners.size(), 1u);
    EXPECT_TRUE(f.events("pet-menu-opened").empty());

    ASSERT_TRUE(call(f.app, "open_pet_menu", {{"state", {{"scale", 2}}}}).ok);
    EXPECT_EQ(f.app.created.size(), 1u);
    EXPECT_TRUE(window->visible);
    ASSERT_EQ(f.events("pet-menu-state").size(), 1u);
    EXPECT_EQ(f.events("pet-menu-state")[0].payload, json({{"scale", 2}}));
    EXPECT_EQ(f.events("pet-menu-opened").size(), 1u);
    // Once it stands, preparing again changes nothing.
    ASSERT_TRUE(call(f.app, "close_pet_menu").ok);
    ASSERT_TRUE(call(f.app, "prepare_pet_menu").ok);
    EXPECT_EQ(f.app.created.size(), 1u);
    EXPECT_FALSE(window->visible);
}

TEST(PetMenu, AnOpenWhileThePreparedWindowIsBuiltShowsItOnce) {
    Fixture f;
    HeldBuild held(f.app);
    auto prepared = std::async(std::launch::async, [&] { return call(f.app, "prepare_pet_menu"); });
    held.wait_until_building();
    ASSERT_TRUE(call(f.app, "open_pet_menu", {{"state", {{"n", 1}}}}).ok);
    held.release();
    EXPECT_TRUE(prepared.get().ok);
    EXPECT_EQ(f.app.created.size(), 1u);
    ASSERT_TRUE(f.menu_window());
    EXPECT_TRUE(f.menu_window()->visible);
    EXPECT_EQ(f.events("pet-menu-opened").size(), 1u);
    EXPECT_EQ(f.events("pet-menu-state")[0].payload, json({{"n", 1}}));
    EXPECT_FALSE(f.menu->show_when_built.load());
}

TEST(PetMenu, AFailedBuildSaysWhyAndTheNextOpenTriesAgain) {
    Fixture f;
    f.app.before_create = [](const config::WindowDefinition&) -> shell::Result<void> {
        return std::unexpected(std::string("no display"));
    };
    MenuAnswer failed = call(f.app, "open_pet_menu", {{"state", json::object()}});
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.value, "无法打开控制中心菜单: no display");
    f.app.before_create = nullptr;
    EXPECT_TRUE(call(f.app, "open_pet_menu", {{"state", json::object()}}).ok);
    EXPECT_TRUE(f.menu_window());
}

TEST(WindowPlacement, BesideThePetWindow) {
    struct Case {
        const char* what;
        app::BesideInput in;
        double w, h, gap, offset;
        shell::PhysicalPosition at;
    } cases[] = {
        {"pet at the left edge: the guide goes right",
         {{0, 404}, {560, 636}, 1, {0, 0}, {1920, 1040}},
         352,
         292,
         12,
         -8,
         {572, 740}},
        {"room on the left", {{1200, 404}, {560, 636}, 1, {0, 0}, {1920, 1040}}, 352, 292, 12, -8, {836, 740}},
        {"control centre overlaps by 8",
         {{1300, 404}, {560, 636}, 1, {0, 0}, {1920, 1040}},
         276,
         560,
         -8,
         16,
         {1032, 480}},
        {"scale 1.5 multiplies every length",
         {{1800, 600}, {840, 954}, 1.5, {0, 0}, {2880, 1560}},
         352,
         292,
         12,
         -8,
         {1254, 1104}},
        {"scale 0.8 counts as 1", {{1200, 404}, {560, 636}, 0.8, {0, 0}, {1920, 1040}}, 352, 292, 12, -8, {836, 740}},
        {"work area narrower than the window",
         {{0, 0}, {200, 300}, 1, {10, 0}, {300, 1040}},
         352,
         292,
         12,
         -8,
         {10, 4}},
        {"pet dragged up: 4 below the work area's top",
         {{1200, -500}, {560, 636}, 1, {0, 30}, {1920, 1010}},
         352,
         292,
         12,
         -8,
         {836, 34}},
        {"pet low: never below the work area",
         {{1200, 900}, {560, 636}, 1, {0, 0}, {1920, 1040}},
         352,
         292,
         12,
         -8,
         {836, 748}},
        {"second monitor on the right",
         {{1920, 404}, {560, 636}, 1, {1920, 0}, {1920, 1040}},
         352,
         292,
         12,
         -8,
         {2492, 740}},
    };
    for (const auto& c : cases) {
        auto place = app::place_beside(c.in, c.w, c.h, c.gap, c.offset);
        EXPECT_EQ(place.physical.x, c.at.x) << c.what;
        EXPECT_EQ(place.physical.y, c.at.y) << c.what;
        const double k = std::max(c.in.scale, 1.0);
        EXPECT_DOUBLE_EQ(place.logical.x, c.at.x / k) << c.what;
        EXPECT_DOUBLE_EQ(place.logical.y, c.at.y / k) << c.what;
    }
}

TEST(WindowPlacement, NothingWithoutThePetWindowOrAMonitor) {
    FakeApp app;
    EXPECT_FALSE(app::place_beside_main(app, 352, 292, 12, -8));
    auto pet = app.add_window("main");
    pet->physical_position = {1200, 404};
    EXPECT_FALSE(app::place_beside_main(app, 352, 292, 12, -8)) << "no monitor at all";
    pet->primary = work_area(0, 0, 1920, 1040);
    auto place = app::place_beside_main(app, 352, 292, 12, -8);
    ASSERT_TRUE(place) << "the primary monitor stands in";
    EXPECT_EQ(place->physical.x, 836);
}

TEST(PermissionGuide, AfterAStartAtLoginOnlyTheUsersOwnRequestOpensIt) {
    Fixture f;
    f.launch->pending.store(true);
    for (const json& args : {json::object(), json{{"interactive", nullptr}}, json{{"interactive", false}}}) {
        EXPECT_EQ(call(f.app, "open_permission_guide", args).value, nullptr) << args;
        EXPECT_FALSE(f.app.get_window(app::kPermGuideLabel)) << args;
    }
    MenuAnswer bad = call(f.app, "open_permission_guide", {{"interactive", "yes"}});
    EXPECT_FALSE(bad.ok);
    EXPECT_TRUE(f.launch->pending.load()) << "a bad argument leaves the mark";

    ASSERT_TRUE(call(f.app, "open_permission_guide", {{"interactive", true}}).ok);
    auto guide = std::static_pointer_cast<FakeWindow>(f.app.get_window(app::kPermGuideLabel));
    ASSERT_TRUE(guide);
    EXPECT_TRUE(guide->visible);
    EXPECT_FALSE(f.launch->pending.load());
    const auto& d = f.app.created.back();
    EXPECT_EQ(d.url, "perm-guide.html");
    EXPECT_EQ(d.title, "Mizzlet · 权限引导");
    EXPECT_FALSE(d.focus) << "a card that shows up by itself takes no keys";
    EXPECT_EQ(*d.x, 1300 - 364);
    EXPECT_EQ(*d.y, 404 + 636 - 292 - 8);

    ASSERT_TRUE(call(f.app, "close_permission_guide").ok);
    EXPECT_FALSE(guide->visible);
    guide->calls.clear();
    ASSERT_TRUE(call(f.app, "open_permission_guide").ok) << "from now on it opens by itself too";
    EXPECT_TRUE(guide->visible);
    EXPECT_EQ(guide->calls, (std::vector<std::string>{"set_size", "set_position", "show"}));
    EXPECT_EQ(f.app.created.size(), 1u);
}

TEST(PermissionGuide, WithoutAStartAtLoginEveryOpenShowsIt) {
    Fixture f;
    ASSERT_TRUE(call(f.app, "open_permission_guide").ok);
    EXPECT_TRUE(f.app.get_window(app::kPermGuideLabel));
    EXPECT_TRUE(call(f.app, "close_permission_guide").ok);
    EXPECT_TRUE(call(f.app, "open_permission_guide", {{"interactive", false}}).ok);
    EXPECT_TRUE(std::static_pointer_cast<FakeWindow>(f.app.get_window(app::kPermGuideLabel))->visible);
}

TEST(ShellCommands, AppVersion) {
    FakeApp app;
    EXPECT_EQ(call(app, "get_app_version").value, MIZZLET_VERSION);
}
