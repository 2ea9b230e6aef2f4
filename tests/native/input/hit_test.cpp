// The hit test: mapping screen points into the stage, the shapes, the click-through decision
// and the set_hit_shape command.
#include "input/hit.hpp"

#include <gtest/gtest.h>

#include "input/commands.hpp"
#include "support/fake_app.hpp"

using namespace mizzlet;
using input::DesignPoint;
using input::PetGeometry;
using nlohmann::json;

namespace {

PetGeometry geometry(double px, double py, double pw, double ph, double scale) {
    return {px / scale, py / scale, pw / scale, ph / scale, px, py, pw, ph, scale, true};
}

shell::CommandResult call_set_hit_shape(shell::App& app, json args) {
    shell::CommandCall call{"set_hit_shape", std::move(args), false, "main", shell::Reply(nullptr)};
    return input::input_commands().at(0).body(app, call);
}

// A fake application with window "main" of 560 x 636 logical pixels at scale 1.5, at (300, 150).
struct PetWindow {
    test_support::FakeApp app;
    std::shared_ptr<test_support::FakeWindow> window = app.add_window("main");
    std::shared_ptr<input::PetHitState> hit = std::make_shared<input::PetHitState>();

    PetWindow() {
        app.manage(hit);
        window->physical_position = {300, 150};
        window->physical_size = {840, 954};
        window->scale = 1.5;
        input::update_pet_geometry(app);
    }
    // The physical screen point of a stage point.
    std::pair<double, double> screen(double dx, double dy) const { return {300 + dx * 1.5, 150 + 174 + dy * 1.5}; }
    input::LogicalPoint test(double dx, double dy) {
        auto [x, y] = screen(dx, dy);
        return input::hit_test_pet(app, *hit, x, y);
    }
    std::size_t window_switches() const {
        return std::count(window->calls.begin(), window->calls.end(), "set_ignore_cursor_events");
    }
};

}  // namespace

TEST(HitMapping, TheWorkedExampleAndTheLogicalFallback) {
    // 560 x 636 at scale 1.5: k = 1.5, an 840 x 780 stage resting on the bottom edge, 174 below the top.
    const PetGeometry g = geometry(300, 150, 840, 954, 1.5);
    auto p = input::map_to_stage(g, 300 + 420, 150 + 633);
    ASSERT_TRUE(p);
    EXPECT_DOUBLE_EQ(p->x, 280);
    EXPECT_DOUBLE_EQ(p->y, 306);
    p = input::map_to_stage(g, 300, 150 + 174);  // the stage's top-left corner
    EXPECT_DOUBLE_EQ(p->x, 0);
    EXPECT_DOUBLE_EQ(p->y, 0);

    // A wide window centres the stage: 1120 x 520 at scale 1 leaves 280 on each side.
    p = input::map_to_stage(geometry(0, 0, 1120, 520, 1), 280, 0);
    EXPECT_DOUBLE_EQ(p->x, 0);
    EXPECT_DOUBLE_EQ(p->y, 0);

    // Without a physical size the logical one maps; a missing height follows the stage's shape.
    PetGeometry logical;
    logical.valid = true;
    logical.win_x = 100;
    logical.win_y = 50;
    logical.win_w = 280;
    logical.scale = 2;
    p = input::map_to_stage(logical, 2 * (100 + 140), 2 * (50 + 130));
    ASSERT_TRUE(p);
    EXPECT_DOUBLE_EQ(p->x, 280);
    EXPECT_DOUBLE_EQ(p->y, 260);

    EXPECT_FALSE(input::map_to_stage(PetGeometry{}, 1, 1));  // nothing stored yet
    PetGeometry tiny = geometry(0, 0, 1, 1, 1);
    EXPECT_FALSE(input::map_to_stage(tiny, 0, 0));
}

TEST(HitShapes, BuiltInAndLiveShapesWithEdgesInside) {
    const input::HitShape none;
    struct Case {
        const char* what;
        bool live;
        input::HitShape shape;
        DesignPoint p;
        bool inside;
    } cases[] = {
        {"idle ellipse centre", false, none, {250, 204}, true},
        {"idle ellipse right edge", false, none, {426, 204}, true},
        {"idle ellipse just outside", false, none, {426.01, 204}, false},
        {"idle ignores the page's shapes", false, {{}, {{0, 0, 10, 10}}}, {5, 5}, false},
        {"live default ellipse", true, none, {276, 20}, true},
        {"live default rectangle", true, none, {478, 340}, true},
        {"live default lower band", true, none, {40, 496}, true},
        {"live default misses the corner", true, none, {10, 10}, false},
        {"page ellipse boundary", true, {{{100, 100, 50, 20}}, {}}, {100, 120}, true},
        {"page rectangle edge", true, {{}, {{10, 20, 30, 40}}}, {30, 20}, true},
        {"only rectangles count without ellipses", true, {{}, {{10, 20, 30, 40}}}, {276, 214}, false},
        {"ellipse then rectangle", true, {{{0, 0, 1, 1}}, {{10, 20, 30, 40}}}, {15, 25}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(input::inside_pet(c.shape, c.live, c.p), c.inside) << c.what;
}

TEST(HitShapes, TheCommandNormalisesAndReplaces) {
    PetWindow pet;
    ASSERT_TRUE(call_set_hit_shape(pet.app, {{"live", true},
                                             {"ellipses", {{1, 2, 0, 5}, {10, 20, 30, 40}, {1, 2, 3, -1}}},
                                             {"rects", {{500, 400, 100, 50}, {1, 2, 3, 4}}}}));
    EXPECT_TRUE(pet.hit->live);
    EXPECT_EQ(pet.hit->shape.ellipses, (std::vector<input::Ellipse>{{10, 20, 30, 40}}));
    EXPECT_EQ(pet.hit->shape.rects, (std::vector<input::Rect>{{100, 50, 500, 400}, {1, 2, 3, 4}}));

    struct Bad {
        json args;
        const char* error;
    } bad[] = {
        {{{"live", true}, {"ellipses", {{1, 2, 3}}}},
         "invalid args `ellipses` for command `set_hit_shape`: expected an array of length 4, found a list"},
        {{{"live", true}, {"rects", {{1, 2, 3, "4"}}}},
         "invalid args `rects` for command `set_hit_shape`: expected an array of length 4, found a list"},
        {{{"live", true}, {"rects", {7}}},
         "invalid args `rects` for command `set_hit_shape`: expected an array of length 4, found the number 7"},
        {{{"live", true}, {"rects", {{"x", 1}}}},
         "invalid args `rects` for command `set_hit_shape`: expected a list, found an object"},
        {{{"ellipses", json::array()}},
         "invalid args `live` for command `set_hit_shape`: command set_hit_shape missing required key live"},
    };
    for (const auto& b : bad) {
        auto result = call_set_hit_shape(pet.app, b.args);
        ASSERT_FALSE(result) << b.args;
        EXPECT_EQ(result.error(), b.error);
    }
    // Malformed calls left the stored shape alone.
    EXPECT_EQ(pet.hit->shape.rects.size(), 2u);

    // Null and missing lists store two empty lists: the built-in live shapes decide.
    ASSERT_TRUE(call_set_hit_shape(pet.app, {{"live", true}, {"ellipses", nullptr}}));
    EXPECT_TRUE(pet.hit->shape.ellipses.empty() && pet.hit->shape.rects.empty());
    ASSERT_TRUE(call_set_hit_shape(pet.app, {{"live", false}, {"ellipses", {{1, 2, 3, 4}}}}));
    EXPECT_FALSE(pet.hit->live);
}

TEST(ClickThrough, FollowsThePointerOnlyWhenItChanges) {
    PetWindow pet;
    input::set_click_through(pet.app, true);
    const std::size_t before = pet.window_switches();

    // Over the idle ellipse: the window takes clicks; the logical point is physical / 1.5.
    auto [x, y] = pet.screen(250, 204);
    auto logical = input::hit_test_pet(pet.app, *pet.hit, x, y);
    EXPECT_DOUBLE_EQ(logical.x, x / 1.5);
    EXPECT_DOUBLE_EQ(logical.y, y / 1.5);
    EXPECT_FALSE(pet.hit->click_through);
    EXPECT_FALSE(*pet.window->ignoring_cursor);
    pet.test(260, 210);  // still over the pet: no window call
    EXPECT_EQ(pet.window_switches(), before + 1);
    pet.test(5, 5);  // empty stage: clicks pass through again
    EXPECT_TRUE(pet.hit->click_through && *pet.window->ignoring_cursor);
    pet.test(-100, -50);  // outside the window maps too, and is not the pet
    EXPECT_EQ(pet.window_switches(), before + 2);
}

TEST(ClickThrough, PressLockAndMenuDecideFirst) {
    PetWindow pet;
    input::set_click_through(pet.app, true);

    // Held on the pet: leaving the pet keeps the window taking input.
    pet.test(250, 204);
    pet.hit->pressed = true;
    pet.test(5, 5);
    EXPECT_FALSE(pet.hit->click_through);
    pet.hit->pressed = false;
    pet.test(5, 5);
    EXPECT_TRUE(pet.hit->click_through);

    // Locked: nothing changes, over the pet or not.
    pet.hit->locked = true;
    pet.test(250, 204);
    EXPECT_TRUE(pet.hit->click_through);
    pet.hit->locked = false;

    // Menu open: off even where no shape lies.
    pet.hit->menu_open = true;
    pet.test(5, 5);
    EXPECT_FALSE(pet.hit->click_through);
    pet.hit->menu_open = false;

    // No geometry stored: no decision, and the point comes back unscaled.
    test_support::FakeApp bare;
    auto hit = std::make_shared<input::PetHitState>();
    bare.manage(hit);
    auto p = input::hit_test_pet(bare, *hit, 33, 44);
    EXPECT_EQ(p.x, 33);
    EXPECT_EQ(p.y, 44);
    EXPECT_FALSE(hit->click_through);
}

TEST(ClickThrough, AnInputThreadSwitchesThroughTheMainThread) {
    PetWindow pet;
    input::set_click_through(pet.app, true);
    std::thread([&] { input::set_click_through(pet.app, false); }).join();
    EXPECT_FALSE(pet.hit->click_through);
    EXPECT_FALSE(*pet.window->ignoring_cursor);  // the fake runs posted work at once
}
