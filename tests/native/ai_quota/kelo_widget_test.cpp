// The kelo widget's preferences file (reading, normalising, writing), its corners, opening and
// refreshing the card, the desktop arrangement of both cards, and the option commands.
#include <future>
#include <limits>

#include <gtest/gtest.h>

#include "ai_quota/widgets/kelo_widget.hpp"
#include "ai_quota/store.hpp"
#include "common/files.hpp"
#include "support/fake_app.hpp"
#include "temp_home.hpp"

using namespace mizzlet;
using namespace mizzlet::ai_quota;
using nlohmann::json;
using test_support::FakeApp;
using test_support::FakeWindow;
using test_support::QuotaHome;
namespace fs = std::filesystem;

namespace {

// A monitor as the shell reports it: GDK's application pixels times the scale.
shell::Monitor monitor(int x, int y, int w, int h, double scale) {
    shell::Monitor m;
    auto px = [scale](int v) { return static_cast<std::int32_t>(v * scale); };
    auto ps = [scale](int v) { return static_cast<std::uint32_t>(v * scale); };
    m.position = m.work_area_position = {px(x), px(y)};
    m.size = m.work_area_size = {ps(w), ps(h)};
    m.scale_factor = scale;
    return m;
}

// The pet window on a 1920 x 1080 screen at scale 1.5: 1280 x 720 logical.
std::shared_ptr<FakeWindow> pet_on_screen(FakeApp& app) {
    auto pet = app.add_window("main");
    pet->monitor = monitor(0, 0, 1280, 720, 1.5);
    pet->monitors = {*pet->monitor};
    return pet;
}

using Answer = std::pair<bool, shell::ReplyValue>;

Answer run(FakeApp& app, const std::string& name, json args) {
    static const auto table = kelo_widget_commands();
    auto answer = std::make_shared<std::promise<Answer>>();
    auto answered = answer->get_future();
    shell::CommandCall call{name, std::move(args), false, kKeloWidgetLabel,
                            shell::Reply([answer](bool ok, shell::ReplyValue value) {
                                answer->set_value({ok, std::move(value)});
                            })};
    EXPECT_TRUE(shell::dispatch_from(table, app, std::move(call)));
    return answered.get();
}

void write_prefs_file(const fs::path& home, const std::string& text) {
    fs::create_directories(kelo_widget_prefs_path(home).parent_path());
    ASSERT_TRUE(common::write_file_replacing(kelo_widget_prefs_path(home), text).has_value());
}

std::string file_text(const fs::path& home) { return common::read_file(kelo_widget_prefs_path(home)).value_or(""); }

}  // namespace

TEST(KeloWidgetPrefs, TheFileLoadsNormalisedOrAsTheDefaults) {
    const KeloWidgetPrefs defaults = default_kelo_widget_prefs();
    EXPECT_FALSE(defaults.always_on_top);
    auto with = [&](auto change) {
        KeloWidgetPrefs p = defaults;
        change(p);
        return p;
    };
    struct Case {
        const char* name;
        std::string text;
        KeloWidgetPrefs want;
    };
    const Case cases[] = {
        {"obsidian in capitals, opacity 40", R"({"theme": "  OBSIDIAN ", "opacity": 40})", with([](auto& p) {
             p.theme = "dark";
             p.opacity = 65;
         })},
        {"opacity 0", R"({"opacity": 0, "theme": "frost"})", with([](auto& p) {
             p.opacity = 92;
             p.theme = "light";
         })},
        {"opacity 300 is not a byte", R"({"compact": true, "opacity": 300})", defaults},
        {"a list of values", "[true, false, true]", with([](auto& p) {
             p.auto_open = true;
             p.compact = true;
         })},
        {"a position and unknown keys", R"({"x": 10.5, "y": -20, "colour": "red", "always_on_top": true})",
         with([](auto& p) {
             p.x = 10.5;
             p.y = -20;
             p.always_on_top = true;
         })},
        {"a value of the wrong type", R"({"compact": "yes", "theme": "dark"})", defaults},
        {"a repeated key", R"({"compact": true, "compact": false})", defaults},
        {"text after the value", R"({"compact": true} {"compact": false})", defaults},
        {"cut short", R"({"compact": true, "theme": "da)", defaults},
        {"not a record", R"("dark")", defaults},
        {"empty", "", defaults},
    };
    for (const auto& c : cases) {
        QuotaHome home;
        write_prefs_file(home.path(), c.text);
        EXPECT_EQ(load_kelo_widget_prefs(home.path()), c.want) << c.name;
    }
    QuotaHome empty;
    EXPECT_EQ(load_kelo_widget_prefs(empty.path()), defaults) << "no file";
}

TEST(KeloWidgetPrefs, SavingWritesPrettyJsonByAReplacingMove) {
    QuotaHome home;
    KeloWidgetPrefs prefs = default_kelo_widget_prefs();
    ASSERT_TRUE(save_kelo_widget_prefs(home.path(), prefs).has_value());
    EXPECT_EQ(file_text(home.path()),
              "{\n  \"auto_open\": false,\n  \"always_on_top\": false,\n  \"compact\": false,\n  \"theme\": \"auto\",\n"
              "  \"opacity\": 92,\n  \"x\": null,\n  \"y\": null\n}");

    // A reader holding the old file keeps whole bytes: the new file replaces it, never overwrites it.
    const fs::path old_copy = home.path() / "old-prefs.json";
    fs::create_hard_link(kelo_widget_prefs_path(home.path()), old_copy);
    const std::string before = file_text(home.path());
    prefs.theme = "OBSIDIAN";
    prefs.opacity = 7;
    prefs.x = 12.5;
    prefs.y = std::numeric_limits<double>::infinity();
    ASSERT_TRUE(save_kelo_widget_prefs(home.path(), prefs).has_value());
    EXPECT_EQ(common::read_file(old_copy).value_or(""), before) << "written in place";
    EXPECT_EQ(
        serialize_kelo_widget_prefs(load_kelo_widget_prefs(home.path())),
        R"({"auto_open":false,"always_on_top":false,"compact":false,"theme":"dark","opacity":65,"x":12.5,"y":null})");

    // A folder that cannot be made.
    QuotaHome blocked;
    ASSERT_TRUE(common::write_file_replacing(blocked.path() / ".config", "a file").has_value());
    auto refused = save_kelo_widget_prefs(blocked.path(), prefs);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().starts_with("无法创建目录: ")) << refused.error();
}

TEST(KeloWidgetPrefs, TheyLiveInOurConfigFolderAndTheOldPlaceIsReadOnceWhenTheNewFileIsMissing) {
    QuotaHome home;
    EXPECT_EQ(kelo_widget_prefs_path(home.path()), home.path() / ".config/mizzlet/kelo-widget.json");
    const fs::path old_file = home.path() / ".mizzlet/kelo-widget.json";
    const std::string old_text = R"({"compact": true, "theme": "OBSIDIAN", "x": 40.5, "y": -50.25, "colour": "red"})";
    fs::create_directories(old_file.parent_path());
    ASSERT_TRUE(common::write_file_replacing(old_file, old_text).has_value());
    const KeloWidgetPrefs moved = [] {
        KeloWidgetPrefs p = default_kelo_widget_prefs();
        p.compact = true;
        p.theme = "dark";
        p.x = 40.5;
        p.y = -50.25;
        return p;
    }();

    // The first reading takes the old file over into the new place; the old one stays as it was.
    EXPECT_EQ(load_kelo_widget_prefs(home.path()), moved);
    EXPECT_EQ(file_text(home.path()),
              "{\n  \"auto_open\": false,\n  \"always_on_top\": false,\n  \"compact\": true,\n  \"theme\": \"dark\",\n"
              "  \"opacity\": 92,\n  \"x\": 40.5,\n  \"y\": -50.25\n}");
    EXPECT_EQ(common::read_file(old_file).value_or(""), old_text);

    // From then on only the new file counts, and only it is written.
    ASSERT_TRUE(common::write_file_replacing(old_file, R"({"compact": false, "opacity": 10})").has_value());
    EXPECT_EQ(load_kelo_widget_prefs(home.path()), moved);
    KeloWidgetPrefs changed = moved;
    changed.auto_open = true;
    ASSERT_TRUE(save_kelo_widget_prefs(home.path(), changed).has_value());
    EXPECT_EQ(load_kelo_widget_prefs(home.path()), changed);
    EXPECT_EQ(common::read_file(old_file).value_or(""), R"({"compact": false, "opacity": 10})");

    // A malformed old file gives the defaults and is not carried over.
    QuotaHome malformed;
    fs::create_directories(malformed.path() / ".mizzlet");
    ASSERT_TRUE(common::write_file_replacing(malformed.path() / ".mizzlet/kelo-widget.json", "{").has_value());
    EXPECT_EQ(load_kelo_widget_prefs(malformed.path()), default_kelo_widget_prefs());
    EXPECT_FALSE(fs::exists(kelo_widget_prefs_path(malformed.path())));

    // A new file that is there but unreadable is not replaced by the old one.
    QuotaHome unreadable;
    fs::create_directories(kelo_widget_prefs_path(unreadable.path()));  // a folder in the file's place
    fs::create_directories(unreadable.path() / ".mizzlet");
    ASSERT_TRUE(common::write_file_replacing(unreadable.path() / ".mizzlet/kelo-widget.json", old_text).has_value());
    EXPECT_EQ(load_kelo_widget_prefs(unreadable.path()), default_kelo_widget_prefs());
    EXPECT_TRUE(fs::is_directory(kelo_widget_prefs_path(unreadable.path())));
}

TEST(KeloWidgetPrefs, WithXdgConfigHomeTheyAreThereAndTheStartUpQuestionReadsThem) {
    QuotaHome home;
    test_support::TempDir config;
    test_support::ScopedEnv xdg("XDG_CONFIG_HOME", config.path().c_str());
    EXPECT_EQ(kelo_widget_prefs_path(home.path()), config.path() / "mizzlet/kelo-widget.json");
    // The old place is below the home folder whatever the config home is.
    fs::create_directories(home.path() / ".mizzlet");
    ASSERT_TRUE(
        common::write_file_replacing(home.path() / ".mizzlet/kelo-widget.json", R"({"auto_open": true})").has_value());
    EXPECT_TRUE(kelo_widget_auto_open());
    EXPECT_TRUE(fs::exists(config.path() / "mizzlet/kelo-widget.json"));
    EXPECT_FALSE(fs::exists(home.path() / ".config"));
}

TEST(KeloWidgetPlacement, CornersOnA1920By1080ScreenAtScaleOneAndAHalf) {
    const LogicalArea area = logical_work_area(monitor(0, 0, 1280, 720, 1.5));
    const LogicalArea beside = logical_work_area(monitor(1280, 0, 1280, 720, 1.5));
    struct Case {
        const char* corner;
        bool compact;
        double x, y;
    };
    const Case cases[] = {
        {"top-left", false, 12, 12},     {"top-right", false, 856, 12}, {"bottom-right", false, 856, 378},
        {"bottom-left", false, 16, 372}, {"middle", false, 16, 372},    {"bottom-right", true, 1014, 430},
        {"bottom-left", true, 16, 424},
    };
    for (const auto& c : cases) {
        for (const auto& [a, ox] : {std::pair{area, 0.0}, std::pair{beside, 1280.0}}) {
            auto point = kelo_corner_position(a, kelo_widget_size(c.compact), c.corner);
            EXPECT_DOUBLE_EQ(point.x, ox + c.x) << c.corner << " compact " << c.compact;
            EXPECT_DOUBLE_EQ(point.y, c.y) << c.corner << " compact " << c.compact;
        }
    }
    // A screen too small for the card keeps it in from the edges.
    auto tiny = kelo_corner_position(LogicalArea{0, 0, 300, 200}, kelo_widget_size(false), "bottom-right");
    EXPECT_DOUBLE_EQ(tiny.x, 12);
    EXPECT_DOUBLE_EQ(tiny.y, 12);
    // A scale below 1 counts as 1.
    shell::Monitor half = monitor(0, 0, 1000, 800, 1);
    half.scale_factor = 0.5;
    EXPECT_DOUBLE_EQ(logical_work_area(half).width, 1000);
}

TEST(KeloWidgetWindow, AFirstOpeningBuildsTheCardBottomLeftOnTheDesktopLayerWithoutAnEvent) {
    QuotaHome home;
    FakeApp app;
    pet_on_screen(app);
    ASSERT_TRUE(open_kelo_widget_window(app, std::nullopt, std::nullopt, true).has_value());
    ASSERT_EQ(app.created.size(), 1u);
    const auto& d = app.created[0];
    EXPECT_EQ(d.label, "kelo-widget");
    EXPECT_EQ(d.url, "kelo-widget.html");
    EXPECT_EQ(d.title, "Mizzlet · 今日战况桌面小组件");
    EXPECT_EQ(d.width, 412);
    EXPECT_EQ(d.height, 324);
    EXPECT_EQ(d.x, 16);
    EXPECT_EQ(d.y, 372);
    EXPECT_TRUE(d.transparent && !d.decorations && !d.shadow && d.skip_taskbar && !d.resizable);
    EXPECT_TRUE(d.always_on_bottom);
    EXPECT_FALSE(d.always_on_top);
    EXPECT_FALSE(d.focus) << "a card on the desktop layer never takes the focus";
    auto card = std::static_pointer_cast<FakeWindow>(app.get_window("kelo-widget"));
    EXPECT_EQ(card->calls, (std::vector<std::string>{"set_always_on_top:off", "set_always_on_bottom:on", "show"}));
    EXPECT_TRUE(app.emitted().empty());
    EXPECT_FALSE(fs::exists(kelo_widget_prefs_path(home.path()))) << "nothing changed, nothing saved";
}

TEST(KeloWidgetWindow, OpeningAgainReappliesSizePlaceAndLayerAndSendsThePrefs) {
    QuotaHome home;
    FakeApp app;
    pet_on_screen(app);
    ASSERT_TRUE(open_kelo_widget_window(app, std::nullopt, std::nullopt, true).has_value());
    KeloWidgetPrefs prefs = default_kelo_widget_prefs();
    prefs.compact = true;
    prefs.x = 300;
    prefs.y = 200;
    ASSERT_TRUE(save_kelo_widget_prefs(home.path(), prefs).has_value());
    auto card = std::static_pointer_cast<FakeWindow>(app.get_window("kelo-widget"));
    card->calls.clear();

    ASSERT_TRUE(open_kelo_widget_window(app, true, std::nullopt, true).has_value());
    EXPECT_EQ(app.created.size(), 1u);
    EXPECT_EQ(card->calls, (std::vector<std::string>{"set_size", "set_position", "set_always_on_bottom:off",
                                                     "set_always_on_top:on", "show", "set_focus"}));
    EXPECT_EQ(card->size.width, 254);
    EXPECT_EQ(card->size.height, 272);
    EXPECT_EQ(card->position.x, 300);
    auto events = app.emitted();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "kelo-widget-prefs");
    EXPECT_EQ(events[0].payload["always_on_top"], true);
    EXPECT_EQ(events[0].payload["compact"], true);
    EXPECT_TRUE(load_kelo_widget_prefs(home.path()).always_on_top) << "the override is saved";
}

TEST(KeloWidgetWindow, BothCardsOnTheDesktopNeverTakeTheFocus) {
    QuotaHome home;
    KeloWidgetPrefs on_top = default_kelo_widget_prefs();
    on_top.always_on_top = true;
    on_top.x = 500;
    on_top.y = 100;
    ASSERT_TRUE(save_kelo_widget_prefs(home.path(), on_top).has_value());
    FakeApp app;
    pet_on_screen(app);

    auto [ok, value] = run(app, "open_both_desktop_widgets", json::object());
    ASSERT_TRUE(ok) << value;
    EXPECT_TRUE(value.is_null());
    ASSERT_EQ(app.created.size(), 2u);
    EXPECT_EQ(app.created[0].label, "quota-widget");
    EXPECT_EQ(app.created[1].label, "kelo-widget");
    for (const auto& d : app.created) {
        EXPECT_FALSE(d.focus) << d.label;
        EXPECT_TRUE(d.always_on_bottom) << d.label;
    }
    EXPECT_EQ(app.created[1].x, 16);
    EXPECT_EQ(app.created[1].y, 372);
    const KeloWidgetPrefs stored = load_kelo_widget_prefs(home.path());
    EXPECT_FALSE(stored.always_on_top);
    EXPECT_EQ(stored.x, 16);
    EXPECT_EQ(stored.y, 372);
    for (const char* label : {"quota-widget", "kelo-widget"}) {
        auto window = std::static_pointer_cast<FakeWindow>(app.get_window(label));
        EXPECT_EQ(std::count(window->calls.begin(), window->calls.end(), "set_focus"), 0) << label;
    }
    auto quota = load_quota_store(home.path());
    ASSERT_TRUE(quota.has_value());
    EXPECT_FALSE(quota->widget.always_on_top);
}

TEST(KeloWidgetWindow, AFailedBuildSaysWhy) {
    QuotaHome home;
    FakeApp app;
    app.before_create = [](const config::WindowDefinition&) -> shell::Result<void> {
        return std::unexpected("no display");
    };
    auto opened = open_kelo_widget_window(app, std::nullopt, std::nullopt, true);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), "无法打开今日战况小组件: no display");
}

TEST(KeloWidgetCommands, TheOptionReadersRefuseWhatIsNotTheirs) {
    QuotaHome home;
    FakeApp app;
    // The arguments as a page sends them: parsed from JSON text.
    struct Case {
        const char* args;
        const char* says;
    };
    const Case cases[] = {
        {R"({"opacity": 256})", "`opacity`"},
        {R"({"opacity": -1})", "`opacity`"},
        {R"({"opacity": 92.5})", "`opacity`"},
        {R"({"pos": [1, 2, 3]})", "invalid length 3, expected an array of length 2"},
        {R"({"pos": "1,2"})", "invalid type"},
        {R"({"pos": [1, "2"]})", "invalid type"},
        {R"({"compact": "yes"})", "`compact`"},
        {R"({"compact": true, "theme": 5})", "`theme`"},
    };
    for (const auto& c : cases) {
        auto [ok, value] = run(app, "set_kelo_widget_options", json::parse(c.args));
        EXPECT_FALSE(ok) << c.args;
        ASSERT_TRUE(value.is_string()) << value;
        const std::string text = value.get<std::string>();
        EXPECT_NE(text.find("set_kelo_widget_options"), std::string::npos) << text;
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
    }
    EXPECT_FALSE(fs::exists(kelo_widget_prefs_path(home.path()))) << "a refused call changes nothing";
}

TEST(KeloWidgetCommands, OptionsAreStoredAndAppliedToTheOpenCard) {
    QuotaHome home;
    FakeApp app;
    pet_on_screen(app);
    auto [got, defaults] = run(app, "get_kelo_widget_prefs", json::object());
    ASSERT_TRUE(got);
    EXPECT_EQ(
        defaults.dump(),
        R"({"auto_open":false,"always_on_top":false,"compact":false,"theme":"auto","opacity":92,"x":null,"y":null})");
    EXPECT_FALSE(fs::exists(kelo_widget_prefs_path(home.path()))) << "reading writes nothing";

    // The arguments as a page sends them: parsed from JSON text.
    struct Case {
        const char* args;
        json want;  // members of the answer
    };
    const Case cases[] = {
        {R"({"opacity": 0})", json{{"opacity", 92}}},
        {R"({"opacity": 1})", json{{"opacity", 65}}},
        {R"({"opacity": 64})", json{{"opacity", 65}}},
        {R"({"opacity": 66})", json{{"opacity", 66}}},
        {R"({"opacity": 255})", json{{"opacity", 100}}},
        {R"({"theme": " Frost "})", json{{"theme", "light"}}},
        {R"({"pos": [10, 20.5]})", json{{"x", 10}, {"y", 20.5}}},
        {R"({"pos": [10, 20], "snap": "top-right"})", json{{"x", 856}, {"y", 12}}},
        {R"({"snap": "middle"})", json{{"x", 16}, {"y", 372}}},
        {R"({"compact": true, "snap": "bottom-right"})", json{{"compact", true}, {"x", 1014}, {"y", 430}}},
        {R"({"autoOpen": true, "alwaysOnTop": true})", json{{"auto_open", true}, {"always_on_top", true}}},
        {R"({})", json{{"auto_open", true}, {"compact", true}}},
    };
    for (const auto& c : cases) {
        auto [ok, value] = run(app, "set_kelo_widget_options", json::parse(c.args));
        ASSERT_TRUE(ok) << c.args << " " << value;
        for (const auto& [key, want] : c.want.items()) EXPECT_EQ(value[key], want) << c.args << " " << key;
        EXPECT_EQ(value.dump(), serialize_kelo_widget_prefs(load_kelo_widget_prefs(home.path())))
            << "answers what it stored";
    }

    // With the card open, the layer, size and snap reach the window; pos does not move it.
    ASSERT_TRUE(open_kelo_widget_window(app, std::nullopt, std::nullopt, false).has_value());
    auto card = std::static_pointer_cast<FakeWindow>(app.get_window("kelo-widget"));
    card->monitor = monitor(1280, 0, 1280, 720, 1.5);  // the card's own screen counts, not the pet's
    card->calls.clear();
    ASSERT_TRUE(run(app, "set_kelo_widget_options",
                    json::parse(R"({"alwaysOnTop": false, "compact": false, "snap": "top-left"})"))
                    .first);
    EXPECT_EQ(card->calls, (std::vector<std::string>{"set_always_on_top:off", "set_always_on_bottom:on", "set_size",
                                                     "set_position"}));
    EXPECT_EQ(card->size.width, 412);
    EXPECT_EQ(card->position.x, 1280 + 12);
    card->calls.clear();
    ASSERT_TRUE(run(app, "set_kelo_widget_options", json::parse(R"({"pos": [400, 300]})")).first);
    EXPECT_TRUE(card->calls.empty());
}

TEST(KeloWidgetCommands, WithoutAHomeTheSetterRefusesAndTheReaderAnswersDefaults) {
    test_support::NoHome no_home;
    FakeApp app;
    auto refused = run(app, "set_kelo_widget_options", json{{"compact", true}});
    EXPECT_FALSE(refused.first);
    EXPECT_EQ(refused.second, "无法定位用户主目录");
    auto got = run(app, "get_kelo_widget_prefs", json::object());
    EXPECT_TRUE(got.first);
    EXPECT_EQ(got.second["opacity"], 92);
    EXPECT_FALSE(kelo_widget_auto_open());
}
