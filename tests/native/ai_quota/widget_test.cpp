// The quota widget window and its preferences: corner arithmetic on monitors at scale 1 and 2,
// the checks on a saved position, the page's options, the store changes, opening and
// reopening the card, and a store lock held elsewhere.
#include <future>
#include <limits>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ai_quota/record_json.hpp"
#include "ai_quota/store.hpp"
#include "ai_quota/widgets/widget_window.hpp"
#include "common/files.hpp"
#include "support/blocking.hpp"
#include "support/fake_app.hpp"
#include "temp_home.hpp"

using namespace mizzlet;
using namespace mizzlet::ai_quota;
using namespace std::chrono_literals;
using nlohmann::json;
using test_support::FakeApp;
using test_support::QuotaHome;
namespace fs = std::filesystem;

namespace {

// A monitor as the shell reports it: GDK's application pixels times the scale.
shell::Monitor monitor(int x, int y, int w, int h, double scale, int taskbar = 0) {
    shell::Monitor m;
    auto px = [scale](int v) { return static_cast<std::int32_t>(v * scale); };
    auto ps = [scale](int v) { return static_cast<std::uint32_t>(v * scale); };
    m.position = {px(x), px(y)};
    m.size = {ps(w), ps(h)};
    m.work_area_position = {px(x), px(y)};
    m.work_area_size = {ps(w), ps(h - taskbar)};
    m.scale_factor = scale;
    return m;
}

// A command's answer, its members in the order they were written.
using Answer = std::pair<bool, shell::ReplyValue>;

shell::CommandCall call_of(const std::string& name, json args, std::shared_ptr<std::promise<Answer>> answer) {
    return shell::CommandCall{name, std::move(args), false, kQuotaWidgetLabel,
                              shell::Reply([answer](bool ok, shell::ReplyValue value) {
                                  answer->set_value({ok, std::move(value)});
                              })};
}

// A command of the widget through its table; waits for the answer.
Answer run(FakeApp& app, const std::string& name, json args) {
    static const auto table = quota_widget_commands();
    auto answer = std::make_shared<std::promise<Answer>>();
    auto answered = answer->get_future();
    EXPECT_TRUE(shell::dispatch_from(table, app, call_of(name, std::move(args), answer)));
    return answered.get();
}

QuotaStore stored(const QuotaHome& home) {
    auto store = read_quota_store_text(common::read_file(home.store()).value_or(""));
    EXPECT_TRUE(store.has_value()) << store.error();
    return store.value_or(QuotaStore{});
}

void write_store(const QuotaHome& home, const QuotaStore& store) {
    fs::create_directories(home.store().parent_path());
    ASSERT_TRUE(common::write_file_replacing(home.store(), write_quota_store_pretty(store), 0600).has_value());
}

QuotaStore store_with(const WidgetPrefs& prefs) {
    QuotaStore store = new_quota_store();
    store.widget = prefs;
    return store;
}

// The pet window on a 1920 x 1080 screen (in GDK's pixels) at `scale`, with a 40-pixel panel.
std::shared_ptr<test_support::FakeWindow> pet_on_screen(FakeApp& app, double scale) {
    auto pet = app.add_window("main");
    pet->monitor = monitor(0, 0, 1920, 1080, scale, 40);
    pet->monitors = {*pet->monitor};
    return pet;
}

}  // namespace

TEST(QuotaWidgetPlacement, CornersOfTheWorkAreaAtScaleOneAndTwo) {
    struct Case {
        shell::Monitor monitor;
        double height;
        std::optional<std::string_view> corner;
        double x, y;
    };
    const Case cases[] = {
        // 1920 x 1040 logical work area, at both scales the same logical corners.
        {monitor(0, 0, 1920, 1080, 1, 40), 544, "top-right", 1498, 2},
        {monitor(0, 0, 1920, 1080, 2, 40), 544, "top-right", 1498, 2},
        {monitor(0, 0, 1920, 1080, 2, 40), 544, "top-left", 2, 2},
        {monitor(0, 0, 1920, 1080, 2, 40), 544, "bottom-left", 2, 494},
        {monitor(0, 0, 1920, 1080, 1, 40), 264, "bottom-right", 1498, 774},
        {monitor(0, 0, 1920, 1080, 2, 40), 264, "bottom-right", 1498, 774},
        {monitor(0, 0, 1920, 1080, 1, 40), 544, std::nullopt, 1498, 2},
        {monitor(0, 0, 1920, 1080, 1, 40), 544, "middle", 1498, 2},
        {monitor(0, 0, 1920, 1080, 1, 40), 544, "Top-Left", 1498, 2},
        // A second monitor right of the first keeps its offset.
        {monitor(1920, 0, 1280, 720, 2, 0), 544, "top-right", 1920 + 858, 2},
        // Too narrow (under 424) and too short (under height + 4): 2 from the left and top.
        {monitor(0, 0, 423, 300, 1), 544, "bottom-right", 2, 2},
        {monitor(0, 0, 424, 548, 1), 544, "bottom-right", 2, 2},
        {monitor(0, 0, 425, 549, 1), 544, "bottom-right", 3, 3},
    };
    for (const auto& c : cases) {
        auto point = corner_position(logical_work_area(c.monitor), c.height, c.corner);
        EXPECT_DOUBLE_EQ(point.x, c.x) << c.corner.value_or("none") << " scale " << c.monitor.scale_factor;
        EXPECT_DOUBLE_EQ(point.y, c.y) << c.corner.value_or("none") << " scale " << c.monitor.scale_factor;
    }
    // A scale below 1 counts as 1.
    shell::Monitor small = monitor(0, 0, 1000, 800, 1);
    small.scale_factor = 0.5;
    EXPECT_DOUBLE_EQ(logical_work_area(small).width, 1000);
}

TEST(QuotaWidgetPlacement, TheCornerIsMeasuredOnTheCardsMonitorElseThePetsElseNone) {
    FakeApp app;
    EXPECT_FALSE(quota_widget_corner_position(app, 544, "top-right").has_value()) << "no window at all";
    auto pet = app.add_window("main");
    EXPECT_FALSE(quota_widget_corner_position(app, 544, "top-right").has_value()) << "no monitor";
    pet->primary = monitor(0, 0, 1280, 800, 2);
    auto point = quota_widget_corner_position(app, 544, "bottom-left");
    ASSERT_TRUE(point.has_value());
    EXPECT_DOUBLE_EQ(point->y, 254);
    pet->monitor = monitor(0, 0, 1920, 1080, 1);
    EXPECT_DOUBLE_EQ(quota_widget_corner_position(app, 544, "top-right")->x, 1498);
    auto card = app.add_window(kQuotaWidgetLabel);
    card->monitor = monitor(1920, 0, 1280, 1024, 1);
    EXPECT_DOUBLE_EQ(quota_widget_corner_position(app, 544, "top-right")->x, 1920 + 858);
}

TEST(QuotaWidgetPlacement, ASavedPositionCountsWhileItsHeadCanBeGrabbed) {
    const LogicalArea screens[] = {{0, 0, 1920, 1040}, {1920, 0, 1280, 1024}};
    struct Case {
        shell::LogicalPosition at;
        bool reachable;
    };
    const Case cases[] = {
        {{100, 100}, true},      {{2500, 900}, true},    // on the second screen
        {{-372, 10}, true},                              // 48 pixels of its head still show
        {{-373, 10}, false},     {{1000, 1024}, true},   // 16 pixels of its head still show
        {{1000, 1025}, false},   {{5000, 5000}, false},  // a screen that is gone
        {{1e300, 1e300}, false}, {{std::numeric_limits<double>::quiet_NaN(), 0}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(reachable_position(c.at, screens), c.reachable) << c.at.x << "," << c.at.y;
    EXPECT_TRUE(reachable_position({5000, 5000}, {})) << "nothing known: trusted";
}

TEST(QuotaWidgetWindow, ThePageAddressCarriesTheModeEscaped) {
    EXPECT_EQ(quota_widget_url("card"), "quota-widget.html?mode=card");
    EXPECT_EQ(quota_widget_url("a&b=c#d e"), "quota-widget.html?mode=a%26b%3Dc%23d%20e");
    EXPECT_EQ(quota_widget_url("添加"), "quota-widget.html?mode=%E6%B7%BB%E5%8A%A0");
    EXPECT_EQ(quota_widget_url(""), "quota-widget.html?mode=");
}

TEST(QuotaWidgetOptions, ThePagesArgumentsReadOrAreRefused) {
    auto read = [](const char* text) {
        shell::CommandCall call{"set_quota_widget_options", json::parse(text), false, "quota-widget", shell::Reply({})};
        return read_widget_options(call);
    };
    auto all = read(
        R"({"alwaysOnTop":false,"compact":true,"autoOpen":true,"theme":"frost","opacity":70,"pos":[10.5,-4],"snap":"top-left"})");
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(all->always_on_top, false);
    EXPECT_EQ(all->compact, true);
    EXPECT_EQ(all->auto_open, true);
    EXPECT_EQ(all->theme, "frost");
    EXPECT_EQ(all->opacity, 70);
    ASSERT_TRUE(all->pos.has_value());
    EXPECT_DOUBLE_EQ(all->pos->x, 10.5);
    EXPECT_DOUBLE_EQ(all->pos->y, -4);
    EXPECT_EQ(all->snap, "top-left");

    auto none = read(R"({"compact":null,"pos":null})");
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->compact || none->pos || none->opacity || none->theme || none->snap);

    for (const char* bad : {R"({"opacity":256})", R"({"opacity":-1})", R"({"opacity":50.5})", R"({"pos":[1]})",
                            R"({"pos":[1,2,3]})", R"({"pos":["1",2]})", R"({"pos":{"x":1,"y":2}})",
                            R"({"compact":"yes"})", R"({"theme":1})", R"({"snap":false})"}) {
        auto refused = read(bad);
        ASSERT_FALSE(refused.has_value()) << bad;
        EXPECT_NE(refused.error().get<std::string>().find("invalid args"), std::string::npos) << refused.error();
    }
}

TEST(QuotaWidgetOptions, OpacityAndThemeAreHeldToTheirRules) {
    const std::pair<int, int> opacity[] = {{0, 92},  {1, 65},    {64, 65},   {65, 65},
                                           {80, 80}, {100, 100}, {101, 100}, {255, 100}};
    for (auto [given, kept] : opacity) {
        WidgetPrefs prefs;
        apply_widget_options(prefs, WidgetOptions{.opacity = static_cast<std::uint8_t>(given)});
        EXPECT_EQ(prefs.opacity, kept) << given;
    }
    const std::pair<const char*, const char*> themes[] = {
        {"obsidian", "dark"}, {" Frost ", "light"}, {"dark", "dark"}, {"neon", "auto"}};
    for (auto [given, kept] : themes) {
        WidgetPrefs prefs;
        apply_widget_options(prefs, WidgetOptions{.theme = given});
        EXPECT_EQ(prefs.theme, kept) << given;
    }
    WidgetPrefs prefs;
    apply_widget_options(prefs, WidgetOptions{.compact = true});
    EXPECT_TRUE(prefs.compact);
    EXPECT_TRUE(prefs.always_on_top) << "an absent option changes nothing";
    EXPECT_FALSE(prefs.x.has_value());
}

TEST(QuotaWidgetOptions, AChangeIsSavedByAReplacingMoveAndKeepsTheRestOfTheStore) {
    QuotaHome home;
    QuotaStore before = new_quota_store();
    QuotaItem item;
    item.id = "custom::1";
    item.name = "Mine";
    before.items.push_back(item);
    before.hidden_ids = {"gone::1"};
    write_store(home, before);
    const fs::path old_copy = home / "old-store.json";
    fs::create_hard_link(home.store(), old_copy);  // the old file's bytes, were it written in place

    auto prefs = update_widget_prefs(home.path(), WidgetOptions{.compact = true, .opacity = 70}, std::nullopt);
    ASSERT_TRUE(prefs.has_value()) << prefs.error();
    EXPECT_TRUE(prefs->compact);
    EXPECT_EQ(prefs->opacity, 70);

    QuotaStore after = stored(home);
    EXPECT_EQ(after.widget, *prefs);
    EXPECT_EQ(after.items, before.items);
    EXPECT_EQ(after.hidden_ids, before.hidden_ids);
    EXPECT_EQ(common::read_file(old_copy).value_or(""), write_quota_store_pretty(before)) << "written in place";
    struct stat st {};
    ASSERT_EQ(::stat(home.store().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    for (const auto& entry : fs::directory_iterator(home.store().parent_path()))
        EXPECT_EQ(entry.path().extension() == ".tmp", false) << entry.path();
}

TEST(QuotaWidgetOptions, SnapWinsOverPosWhenItCanBeMeasured) {
    QuotaHome home;
    const LogicalArea area{0, 0, 1920, 1040};
    auto both = update_widget_prefs(home.path(),
                                    WidgetOptions{.pos = shell::LogicalPosition{5, 6}, .snap = "bottom-left"}, area);
    ASSERT_TRUE(both.has_value());
    EXPECT_EQ(both->x, 2);
    EXPECT_EQ(both->y, 1040 - 544 - 2);
    // Measured with the compact height stored by the same call.
    auto compact = update_widget_prefs(home.path(), WidgetOptions{.compact = true, .snap = "bottom-left"}, area);
    EXPECT_EQ(compact->y, 1040 - 264 - 2);
    // Nothing to measure on: pos stays.
    auto blind = update_widget_prefs(
        home.path(), WidgetOptions{.pos = shell::LogicalPosition{5, 6}, .snap = "top-left"}, std::nullopt);
    EXPECT_EQ(blind->x, 5);
    EXPECT_EQ(blind->y, 6);
    EXPECT_EQ(stored(home).widget, *blind);
}

TEST(QuotaWidgetOptions, AMalformedStoreIsRefusedAndLeftAsItWas) {
    QuotaHome home;
    fs::create_directories(home.store().parent_path());
    const std::string damaged = R"({"version": 4, "widget": {"opacity": "high"}, "items": [{"id": "keep-me"}]})";
    ASSERT_TRUE(common::write_file_replacing(home.store(), damaged, 0600).has_value());
    auto prefs = update_widget_prefs(home.path(), WidgetOptions{.compact = true}, std::nullopt);
    ASSERT_FALSE(prefs.has_value());
    EXPECT_TRUE(prefs.error().starts_with("额度设置格式错误: ")) << prefs.error();
    EXPECT_EQ(common::read_file(home.store()).value_or(""), damaged);
}

TEST(QuotaWidgetWindow, AFirstOpeningBuildsTheCardInTheTopRightCornerAndLayersIt) {
    QuotaHome home;
    for (double scale : {1.0, 2.0}) {
        FakeApp app;
        pet_on_screen(app, scale);
        ASSERT_TRUE(open_quota_widget_window(app, std::nullopt, true).has_value());
        ASSERT_EQ(app.created.size(), 1u);
        const auto& d = app.created[0];
        EXPECT_EQ(d.label, "quota-widget");
        EXPECT_EQ(d.url, "quota-widget.html?mode=card");
        EXPECT_EQ(d.title, "Mizzlet · AI 额度与桌面卡片");
        EXPECT_EQ(d.width, 420);
        EXPECT_EQ(d.height, 544);
        EXPECT_EQ(d.x, 1498) << "scale " << scale;
        EXPECT_EQ(d.y, 2);
        EXPECT_TRUE(d.transparent && !d.decorations && !d.shadow && d.skip_taskbar && !d.resizable);
        EXPECT_FALSE(d.always_on_top);
        EXPECT_FALSE(d.always_on_bottom) << "on top by default";
        EXPECT_TRUE(d.focus);
        auto card = std::static_pointer_cast<test_support::FakeWindow>(app.get_window("quota-widget"));
        EXPECT_EQ(card->calls,
                  (std::vector<std::string>{"set_always_on_bottom:off", "set_always_on_top:on", "show", "set_focus"}));
        EXPECT_TRUE(app.emitted().empty()) << "a new page reads its mode from its address";
    }
    EXPECT_TRUE(fs::exists(home.store())) << "the first opening writes the first store";
}

TEST(QuotaWidgetWindow, ReopeningRaisesTheCardAndTellsItTheModeWithoutMovingIt) {
    QuotaHome home;
    FakeApp app;
    pet_on_screen(app, 1);
    ASSERT_TRUE(open_quota_widget_window(app, std::string("card"), true).has_value());
    auto card = std::static_pointer_cast<test_support::FakeWindow>(app.get_window("quota-widget"));
    card->calls.clear();
    ASSERT_TRUE(open_quota_widget_window(app, std::string("guide"), false).has_value());
    EXPECT_EQ(app.created.size(), 1u);
    EXPECT_EQ(card->calls, (std::vector<std::string>{"set_always_on_bottom:off", "set_always_on_top:on", "show"}));
    auto events = app.emitted();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "quota-widget-mode");
    EXPECT_EQ(events[0].payload, json("guide"));
}

TEST(QuotaWidgetWindow, DesktopModeStoresTheDesktopLayerFirstAndNeverTakesTheFocus) {
    QuotaHome home;
    FakeApp app;
    pet_on_screen(app, 1);
    app.before_create = [&](const config::WindowDefinition&) -> shell::Result<void> {
        EXPECT_FALSE(stored(home).widget.always_on_top) << "stored before the window is touched";
        return {};
    };
    ASSERT_TRUE(open_quota_widget_window(app, std::string("desktop"), true).has_value());
    ASSERT_EQ(app.created.size(), 1u);
    EXPECT_TRUE(app.created[0].always_on_bottom);
    EXPECT_FALSE(app.created[0].focus);
    auto card = std::static_pointer_cast<test_support::FakeWindow>(app.get_window("quota-widget"));
    EXPECT_EQ(card->calls, (std::vector<std::string>{"set_always_on_top:off", "set_always_on_bottom:on", "show"}));
}

TEST(QuotaWidgetWindow, ASavedPositionIsUsedWhenWholeAndStillOnAScreen) {
    struct Case {
        std::optional<double> x, y;
        bool compact;
        double at_x, at_y, height;
    };
    const Case cases[] = {
        {100, 200, false, 100, 200, 544},
        {100, std::nullopt, false, 1498, 2, 544},  // half a position: the corner
        {4000, 200, true, 1498, 2, 264},           // off every screen: the corner
    };
    for (const auto& c : cases) {
        QuotaHome home;
        WidgetPrefs prefs;
        prefs.x = c.x;
        prefs.y = c.y;
        prefs.compact = c.compact;
        write_store(home, store_with(prefs));
        FakeApp app;
        pet_on_screen(app, 2);
        ASSERT_TRUE(open_quota_widget_window(app, std::nullopt, false).has_value());
        ASSERT_EQ(app.created.size(), 1u);
        EXPECT_EQ(app.created[0].x, c.at_x);
        EXPECT_EQ(app.created[0].y, c.at_y);
        EXPECT_EQ(app.created[0].height, c.height);
    }
}

TEST(QuotaWidgetWindow, AnUnreadableStoreOpensTheCardWithDefaultsAndKeepsTheFile) {
    QuotaHome home;
    fs::create_directories(home.store().parent_path());
    const std::string damaged = "{\"version\": 4, \"items\": [{\"id\": \"mine\", \"name\": \"kept\"}";  // cut short
    ASSERT_TRUE(common::write_file_replacing(home.store(), damaged, 0600).has_value());
    for (const char* mode : {"card", "desktop"}) {
        FakeApp app;
        pet_on_screen(app, 1);
        ASSERT_TRUE(open_quota_widget_window(app, std::string(mode), true).has_value()) << mode;
        ASSERT_EQ(app.created.size(), 1u);
        EXPECT_EQ(app.created[0].height, 544);
        EXPECT_EQ(app.created[0].always_on_bottom, std::string(mode) == "desktop");
        EXPECT_EQ(common::read_file(home.store()).value_or(""), damaged) << mode;
    }
}

TEST(QuotaWidgetWindow, WithoutAHomeTheCardOpensWithDefaultsAndNothingIsSaved) {
    test_support::NoHome no_home;
    FakeApp app;
    pet_on_screen(app, 1);
    ASSERT_TRUE(open_quota_widget_window(app, std::string("desktop"), true).has_value());
    EXPECT_TRUE(app.created.at(0).always_on_bottom);
    auto refused = run(app, "set_quota_widget_options", json{{"compact", true}});
    EXPECT_FALSE(refused.first);
    EXPECT_EQ(refused.second.get<std::string>(), "无法定位用户主目录");
}

TEST(QuotaWidgetWindow, AFailedBuildSaysWhy) {
    QuotaHome home;
    FakeApp app;
    app.before_create = [](const config::WindowDefinition&) -> shell::Result<void> {
        return std::unexpected("no display");
    };
    auto opened = open_quota_widget_window(app, std::nullopt, true);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), "无法打开桌面卡片窗口: no display");
    EXPECT_TRUE(app.created.empty());
}

TEST(QuotaWidgetCommands, OptionsChangeTheOpenCardAndAnswerTheStoredPrefsInOrder) {
    QuotaHome home;
    FakeApp app;
    pet_on_screen(app, 2);
    ASSERT_TRUE(open_quota_widget_window(app, std::nullopt, false).has_value());
    auto card = std::static_pointer_cast<test_support::FakeWindow>(app.get_window("quota-widget"));
    card->monitor = monitor(0, 0, 1920, 1080, 2, 40);
    card->calls.clear();

    auto [ok, value] =
        run(app, "set_quota_widget_options",
            json{{"compact", true}, {"alwaysOnTop", false}, {"snap", "bottom-right"}, {"theme", "obsidian"}});
    ASSERT_TRUE(ok) << value;
    EXPECT_EQ(card->calls, (std::vector<std::string>{"set_always_on_top:off", "set_always_on_bottom:on", "set_size",
                                                     "set_position"}));
    EXPECT_EQ(card->size.width, 420);
    EXPECT_EQ(card->size.height, 264);
    EXPECT_EQ(card->position.x, 1498);
    EXPECT_EQ(card->position.y, 1040 - 264 - 2);
    std::vector<std::string> keys;
    for (const auto& [key, v] : value.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"auto_open", "always_on_top", "compact", "theme", "opacity", "x", "y"}));
    EXPECT_EQ(value["theme"], "dark");
    EXPECT_EQ(value["x"], 1498.0);
    EXPECT_EQ(stored(home).widget.theme, "dark");

    // pos is stored only: the card stays where the user put it.
    card->calls.clear();
    auto moved = run(app, "set_quota_widget_options", json{{"pos", {640, 480}}});
    ASSERT_TRUE(moved.first);
    EXPECT_TRUE(card->calls.empty());
    EXPECT_EQ(stored(home).widget.x, 640);

    auto refused = run(app, "set_quota_widget_options", json{{"opacity", 300}});
    EXPECT_FALSE(refused.first);
    EXPECT_EQ(stored(home).widget.opacity, 92);
}

TEST(QuotaWidgetCommands, ALockHeldByAnotherProcessDoesNotHoldUpTheCaller) {
    QuotaHome home;
    fs::create_directories(home.lock().parent_path());
    test_support::LockHeldElsewhere other(home.lock());
    ASSERT_TRUE(other.held());
    FakeApp app;
    static const auto table = quota_widget_commands();
    auto answer = std::make_shared<std::promise<Answer>>();
    auto answered = answer->get_future();

    // The page's call returns to the main thread at once; the answer waits for the lock.
    auto dispatched = test_support::finishes_in_time(
        [&] {
            return shell::dispatch_from(table, app,
                                        call_of("set_quota_widget_options", json{{"compact", true}}, answer));
        },
        [&] { other.let_go(); });
    ASSERT_TRUE(dispatched.has_value()) << "the call waited for the lock";
    EXPECT_TRUE(*dispatched);
    EXPECT_EQ(answered.wait_for(0ms), std::future_status::timeout) << "answered while the lock was held";
    other.let_go();
    auto [ok, value] = answered.get();
    ASSERT_TRUE(ok) << value;
    EXPECT_TRUE(stored(home).widget.compact);
}

TEST(QuotaWidgetCommands, TheStoreWaitForTheLockIsBounded) {
    QuotaHome home;
    fs::create_directories(home.lock().parent_path());
    test_support::LockHeldElsewhere other(home.lock());
    ASSERT_TRUE(other.held());
    test_support::DrivenLockClock clock;
    auto job = test_support::finishes_in_time(
        [&] {
            return update_widget_prefs(home.path(), WidgetOptions{.compact = true}, std::nullopt, clock.wait(5000ms));
        },
        [&] { other.let_go(); });
    ASSERT_TRUE(job.has_value()) << "waited past its bound";
    ASSERT_FALSE(job->has_value());
    EXPECT_EQ(job->error(), "无法锁定额度设置: still locked by another holder after 5000 ms");
    FakeApp app;
    auto opened = test_support::finishes_in_time(
        [&] { return open_quota_widget_window(app, std::nullopt, true, clock.wait(5000ms)); }, [&] { other.let_go(); });
    ASSERT_TRUE(opened.has_value());
    EXPECT_FALSE(opened->has_value()) << "a store that cannot be locked opens nothing";
    EXPECT_TRUE(app.created.empty());
}
