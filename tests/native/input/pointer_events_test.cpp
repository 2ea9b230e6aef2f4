// The input dispatcher and the pointer poller against the real bridge state and a fake
// application: events, stream messages, the press mark and the poller's cadence.
#include "input/pointer_events.hpp"

#include <gtest/gtest.h>

#include "rig.hpp"

using namespace mizzlet;
using namespace std::chrono_literals;
using input::MouseHookRecord;
using input::PointerTag;
using input_test::InputRig;
using nlohmann::json;

namespace {

// Stage points of the idle ellipse (the pet) and of an empty corner, on the rig's window.
constexpr std::int32_t kPetX = 100 + 250, kPetY = 200 + 116 + 204;
constexpr std::int32_t kEmptyX = 100 + 5, kEmptyY = 200 + 116 + 5;

MouseHookRecord move(std::int32_t x, std::int32_t y) { return {PointerTag::Move, 0, x, y, "", ""}; }
MouseHookRecord left(bool down, std::int32_t x, std::int32_t y) {
    return {PointerTag::Button, std::uint8_t(down ? 1 : 0), x, y, down ? "mousedown" : "mouseup", "left"};
}
MouseHookRecord right(bool down, std::int32_t x, std::int32_t y) {
    return {PointerTag::Button, 2, x, y, down ? "mousedown" : "mouseup", "right"};
}

}  // namespace

TEST(InputDispatcher, MovesBecomePointerEventsAndStreamMessages) {
    InputRig rig;
    input::dispatch_pointer_record(rig.out, move(kPetX, kPetY));
    EXPECT_EQ(rig.last_hook_input_ms.load(), rig.wall_ms);
    EXPECT_EQ(rig.events("pet-pointer"), (std::vector<json>{{{"x", kPetX}, {"y", kPetY}}}));
    EXPECT_EQ(rig.messages("pointer"), (std::vector<json>{{{"x", kPetX}, {"y", kPetY}}}));
    EXPECT_FALSE(rig.hit->click_through);  // over the pet the window takes clicks
    EXPECT_TRUE(rig.events("pet-input").empty());

    // The page's events are in order x, y as the pages receive them.
    EXPECT_EQ(rig.app.emitted().back().sent.dump(), R"({"x":350.0,"y":520.0})");
}

TEST(InputDispatcher, TheLeftButtonMarksThePetPressedOnlyOverThePet) {
    InputRig rig;
    // Down over empty space: click-through stays on, nothing pressed.
    input::dispatch_pointer_record(rig.out, left(true, kEmptyX, kEmptyY));
    EXPECT_FALSE(rig.hit->pressed);
    input::dispatch_pointer_record(rig.out, left(false, kEmptyX, kEmptyY));

    // Down over the pet: pressed; a drag off the pet keeps the window taking input.
    input::dispatch_pointer_record(rig.out, left(true, kPetX, kPetY));
    EXPECT_TRUE(rig.hit->pressed);
    input::dispatch_pointer_record(rig.out, move(kEmptyX, kEmptyY));
    EXPECT_FALSE(rig.hit->click_through);
    // The up clears the mark before its own hit test, which then lets clicks through again.
    input::dispatch_pointer_record(rig.out, left(false, kEmptyX, kEmptyY));
    EXPECT_FALSE(rig.hit->pressed);
    EXPECT_TRUE(rig.hit->click_through);

    // Locked: a down over the pet changes nothing and marks nothing.
    rig.hit->locked = true;
    input::dispatch_pointer_record(rig.out, left(true, kPetX, kPetY));
    EXPECT_FALSE(rig.hit->pressed);
    EXPECT_TRUE(rig.hit->click_through);

    auto inputs = rig.events("pet-input");
    ASSERT_EQ(inputs.size(), 5u);
    EXPECT_EQ(inputs[0], (json{{"button", "left"}, {"kind", "mousedown"}, {"label", ""}}));
    EXPECT_EQ(rig.messages("input").size(), 5u);
}

TEST(InputDispatcher, ARightClickGivesPetInputOnly) {
    InputRig rig;
    input::dispatch_pointer_record(rig.out, right(true, kPetX, kPetY));
    input::dispatch_pointer_record(rig.out, right(false, kPetX, kPetY));
    EXPECT_TRUE(rig.events("pet-pointer").empty());
    EXPECT_TRUE(rig.messages("pointer").empty());
    const std::vector<json> want = {{{"button", "right"}, {"kind", "mousedown"}, {"label", ""}},
                                    {{"button", "right"}, {"kind", "mouseup"}, {"label", ""}}};
    EXPECT_EQ(rig.events("pet-input"), want);
    EXPECT_EQ(rig.messages("input"), want);
    EXPECT_FALSE(rig.hit->pressed);
}

TEST(InputDispatcher, RunsUntilTheChannelDisconnects) {
    InputRig rig;
    input::Channel<MouseHookRecord> channel(4);
    ASSERT_TRUE(channel.try_send(move(1, 2)));
    ASSERT_TRUE(channel.try_send(right(true, 1, 2)));
    channel.close();
    input::dispatch_input_events(channel, rig.out);  // returns: nothing more will come
    EXPECT_EQ(rig.events("pet-pointer").size(), 1u);
    EXPECT_EQ(rig.events("pet-input").size(), 1u);
}

TEST(CursorPoller, PollsOnlyWhileTheHooksAreSilentAndSendsOnlyChanges) {
    InputRig rig;
    std::optional<input::ScreenPoint> cursor = input::ScreenPoint{kEmptyX, kEmptyY};
    int reads = 0;
    input::CursorPoller poller(rig.out, [&] {
        ++reads;
        return cursor;
    });

    // Hooks quiet since the start: poll every 50 ms, send the first position.
    EXPECT_EQ(poller.pass(), 50ms);
    EXPECT_EQ(rig.events("pet-pointer").size(), 1u);
    EXPECT_EQ(poller.pass(), 50ms);  // unchanged: nothing sent
    EXPECT_EQ(rig.events("pet-pointer").size(), 1u);

    // A resting pointer is hit-tested on every sixth pass: a pet that moved under it takes
    // clicks without a pointer event. Passes so far: 2; the next multiple of 6 is pass 6.
    rig.window->physical_position = {kEmptyX - 250, kEmptyY - 116 - 204};
    input::update_pet_geometry(rig.app);
    for (int n = 2; n < 6; ++n) {
        poller.pass();
        EXPECT_TRUE(rig.hit->click_through) << n;
    }
    poller.pass();  // pass number 6
    EXPECT_FALSE(rig.hit->click_through);
    EXPECT_EQ(rig.events("pet-pointer").size(), 1u);

    // Hook input within the last 599 ms: only a look every 300 ms, no read.
    rig.last_hook_input_ms = rig.wall_ms - 599;
    const int before = reads;
    EXPECT_EQ(poller.pass(), 300ms);
    EXPECT_EQ(reads, before);
    rig.last_hook_input_ms = rig.wall_ms - 600;
    cursor = input::ScreenPoint{kPetX + 1, kPetY};
    EXPECT_EQ(poller.pass(), 50ms);
    EXPECT_EQ(rig.events("pet-pointer").size(), 2u);
    EXPECT_EQ(rig.messages("pointer").size(), 2u);

    // A failed read skips the pass.
    cursor.reset();
    EXPECT_EQ(poller.pass(), 50ms);
    EXPECT_EQ(rig.events("pet-pointer").size(), 2u);
}

TEST(CursorPoller, ARestingPointerWaitsForMotionAndEachLookHitTests) {
    InputRig rig;
    std::optional<input::ScreenPoint> cursor = input::ScreenPoint{kEmptyX, kEmptyY};
    input::CursorPoller poller(rig.out, [&] { return cursor; });
    (void)poller.pass();  // the first position
    for (std::uint64_t still = 0; still < input::CursorPoller::kRestingPasses; ++still) {
        EXPECT_FALSE(poller.resting()) << still;
        (void)poller.pass();
    }
    EXPECT_TRUE(poller.resting());

    // Resting passes come a second apart, so each one hit-tests: a pet moved under the pointer
    // takes clicks at the next look, whatever the pass number.
    rig.window->physical_position = {kEmptyX - 250, kEmptyY - 116 - 204};
    input::update_pet_geometry(rig.app);
    EXPECT_TRUE(rig.hit->click_through);
    (void)poller.pass();
    EXPECT_FALSE(rig.hit->click_through);
    EXPECT_TRUE(poller.resting());

    // Motion ends the rest, and so does hook input.
    cursor = input::ScreenPoint{kEmptyX + 5, kEmptyY};
    (void)poller.pass();
    EXPECT_FALSE(poller.resting());
    for (std::uint64_t i = 0; i < input::CursorPoller::kRestingPasses; ++i) (void)poller.pass();
    ASSERT_TRUE(poller.resting());
    rig.last_hook_input_ms = rig.wall_ms;
    EXPECT_EQ(poller.pass(), 300ms);
    EXPECT_FALSE(poller.resting());
}
