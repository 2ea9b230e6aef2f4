#include "bridge/input_relay.hpp"

#include <gtest/gtest.h>

#include "bridge/events.hpp"
#include "harness.hpp"
#include "support/fake_app.hpp"

using namespace mizzlet;
using bridge::MonoTime;
using nlohmann::json;
using test_support::FakeApp;

namespace {

MonoTime at(int ms) { return MonoTime(std::chrono::milliseconds(ms)); }

using bridge_test::drain;

// One step of an input scenario at a time of the driven clock.
struct Step {
    enum Kind { Privacy, AutoShield, ManualShield, Key, Plain } kind;
    int time = 0;       // the clock for Privacy/Shield, the stamp for Key
    bool flag = false;  // Privacy, shields
    std::string event;  // Key, Plain: "keydown", "keyup", "mousedown", "ready", ...
    std::string label;  // Key, Plain
    std::uint32_t code = 0;
    std::optional<std::string> button;
};

Step privacy(int t, bool on) { return {Step::Privacy, t, on, "", "", 0, std::nullopt}; }
Step auto_shield(int t, bool on) { return {Step::AutoShield, t, on, "", "", 0, std::nullopt}; }
Step manual_shield(int t, bool on) { return {Step::ManualShield, t, on, "", "", 0, std::nullopt}; }
Step key(int stamp, std::string kind, std::string label, std::uint32_t code) {
    return {Step::Key, stamp, false, std::move(kind), std::move(label), code, std::nullopt};
}
Step plain(std::string kind, std::string label = "", std::optional<std::string> button = std::nullopt) {
    return {Step::Plain, 0, false, std::move(kind), std::move(label), 0, std::move(button)};
}

struct RelayCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<json> inputs;  // the payloads of the "input" messages, in order
};
void PrintTo(const RelayCase& c, std::ostream* os) { *os << c.name; }

class InputRelay : public ::testing::TestWithParam<RelayCase> {};

TEST_P(InputRelay, RelaysWhatPrivacyAndTheShieldAllow) {
    FakeApp app;
    bridge_test::pet_page_listens(app);
    auto state = bridge::make_bridge_state();
    int now = 0;
    state->monotonic_now = [&now] { return at(now); };
    auto sub = state->subscribe();
    for (const Step& s : GetParam().steps) {
        switch (s.kind) {
            case Step::Privacy:
                now = s.time;
                bridge::set_bridge_privacy_state(*state, app, s.flag);
                break;
            case Step::AutoShield:
            case Step::ManualShield:
                now = s.time;
                bridge::set_privacy_shield_state(*state, app, s.flag, s.kind == Step::ManualShield);
                break;
            case Step::Key:
                bridge::bridge_push_input(*state, {s.event, s.label, std::nullopt},
                                          bridge::InputKeyStamp{s.code, at(s.time)});
                break;
            case Step::Plain: bridge::bridge_push_input(*state, {s.event, s.label, s.button}, std::nullopt); break;
        }
    }
    std::vector<json> inputs;
    for (json& m : drain(sub.receiver))
        if (m["type"] == "input") inputs.push_back(m["payload"]);
    EXPECT_EQ(json(inputs), json(GetParam().inputs));
}

json shown(const char* kind, const char* label) { return json{{"kind", kind}, {"label", label}}; }
json masked(const char* kind) { return json{{"kind", kind}, {"label", ""}}; }
json mouse(const char* kind, const char* button) { return json{{"button", button}, {"kind", kind}, {"label", ""}}; }

INSTANTIATE_TEST_SUITE_P(
    Cases, InputRelay,
    ::testing::Values(
        RelayCase{"press_and_release_in_the_clear",
                  {key(1, "keydown", "a", 65), key(2, "keyup", "a", 65)},
                  {shown("keydown", "a"), shown("keyup", "a")}},
        RelayCase{"privacy_masks_keys_but_keeps_mouse_buttons",
                  {privacy(1, true), key(2, "keydown", "a", 65), plain("mousedown", "", "left")},
                  {masked("keydown"), mouse("mousedown", "left")}},
        RelayCase{"released_after_privacy_went_on",
                  {key(1, "keydown", "a", 65), privacy(2, true), key(3, "keyup", "a", 65)},
                  {shown("keydown", "a"), masked("keyup")}},
        RelayCase{"key_up_whose_key_down_was_never_relayed", {key(5, "keyup", "a", 65)}, {masked("keyup")}},
        RelayCase{"pressed_before_the_last_change_is_masked_even_after_privacy_is_off_again",
                  {privacy(5, true), privacy(6, false), key(4, "keydown", "b", 66), key(7, "keyup", "b", 66)},
                  {masked("keydown"), masked("keyup")}},
        RelayCase{"setting_privacy_to_its_value_keeps_the_shown_keys",
                  {key(1, "keydown", "a", 65), privacy(2, false), key(3, "keyup", "a", 65)},
                  {shown("keydown", "a"), shown("keyup", "a")}},
        RelayCase{"a_shield_period_forgets_the_shown_keys",
                  {key(1, "keydown", "a", 65), auto_shield(2, true), auto_shield(3, false), key(4, "keyup", "a", 65)},
                  {shown("keydown", "a"), masked("keyup")}},
        RelayCase{"the_shield_withholds_labelled_events_only",
                  {manual_shield(1, true), key(2, "keydown", "a", 65), plain("keydown", "a"), plain("ready"),
                   plain("mouseup", "", "right")},
                  {shown("ready", ""), mouse("mouseup", "right")}},
        RelayCase{"labelled_events_without_a_stamp_are_masked",
                  {plain("keydown", "a"), plain("ready")},
                  {masked("keydown"), shown("ready", "")}},
        RelayCase{"other_kinds_with_a_label_are_masked",
                  {key(1, "keypress", "a", 65), key(2, "wheel", "", 0)},
                  {masked("keypress"), shown("wheel", "")}}),
    [](const auto& info) { return std::string(info.param.name); });

// (active, manual) requests and the effective shield after each.
struct ShieldCase {
    const char* name;
    std::vector<std::pair<bool, bool>> requests;
    std::vector<bool> announced;  // every change of the effective shield, in order
    bool final_shield;
};
void PrintTo(const ShieldCase& c, std::ostream* os) { *os << c.name; }

class PrivacyShield : public ::testing::TestWithParam<ShieldCase> {};

TEST_P(PrivacyShield, IsUpWhileEitherRequestIsAndAnnouncesOnlyChanges) {
    FakeApp app;
    bridge_test::pet_page_listens(app);
    auto state = bridge::make_bridge_state();
    auto sub = state->subscribe();
    for (auto [active, manual] : GetParam().requests) bridge::set_privacy_shield_state(*state, app, active, manual);

    std::vector<bool> events, messages;
    for (const auto& e : app.emitted()) {
        ASSERT_EQ(e.name, "pet-privacy-shield");
        events.push_back(e.payload.at("active").get<bool>());
    }
    for (json& m : drain(sub.receiver)) {
        ASSERT_EQ(m["type"], "shield");
        ASSERT_EQ(m.size(), 2u);
        messages.push_back(m["active"].get<bool>());
    }
    EXPECT_EQ(events, GetParam().announced);
    EXPECT_EQ(messages, GetParam().announced);
    EXPECT_EQ(state->shield_generation.load(), GetParam().announced.size());
    EXPECT_EQ(state->shield_active.load(), GetParam().final_shield);
    EXPECT_EQ(bridge::read_bridge_state(*state)["shield"], GetParam().final_shield);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrivacyShield,
    ::testing::Values(ShieldCase{"manual_up_outlives_the_focus_policy_lowering",
                                 {{true, true}, {false, false}, {false, true}},
                                 {true, false},
                                 false},
                      ShieldCase{"auto_up_outlives_a_manual_off", {{true, false}, {false, true}}, {true}, true},
                      ShieldCase{"both_up_then_both_down",
                                 {{true, false}, {true, true}, {false, false}, {false, true}},
                                 {true, false},
                                 false},
                      ShieldCase{"repeated_requests_change_nothing", {{false, true}, {false, false}}, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BridgePrivacy, IsAnnouncedEveryTimeButStartsAPeriodOnlyOnAChange) {
    FakeApp app;
    bridge_test::pet_page_listens(app);
    auto state = bridge::make_bridge_state();
    int now = 10;
    state->monotonic_now = [&now] { return at(now); };
    auto sub = state->subscribe();

    bridge::set_bridge_privacy_state(*state, app, true);
    now = 20;
    bridge::set_bridge_privacy_state(*state, app, true);
    EXPECT_EQ(state->read([](const bridge::BridgeMirror& m) { return m.privacy_changed_at; }), at(10));
    EXPECT_TRUE(bridge::read_bridge_state(*state)["privacy"].get<bool>());

    auto events = app.emitted();
    ASSERT_EQ(events.size(), 2u);
    for (const auto& e : events) {
        EXPECT_EQ(e.name, "pet-mcp");
        EXPECT_EQ(e.payload, json::parse(R"({"action":"set_privacy","enabled":true})"));
    }
    auto messages = drain(sub.receiver);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1], json::parse(R"({"privacy":true,"type":"config"})"));
}

TEST(BridgePointer, IsRelayedAsItComes) {
    auto state = bridge::make_bridge_state();
    auto sub = state->subscribe();
    bridge::bridge_push_pointer(*state, 120.5, -3);
    auto messages = drain(sub.receiver);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], json::parse(R"({"payload":{"x":120.5,"y":-3.0},"type":"pointer"})"));
}

TEST(PetInputEvent, GoesToThePagesWithTheButtonOnlyWhenThereIsOne) {
    FakeApp app;
    bridge_test::pet_page_listens(app);
    ASSERT_TRUE(bridge::emit_pet_input(app, {"keydown", "Enter", std::nullopt}));
    ASSERT_TRUE(bridge::emit_pet_input(app, {"mousedown", "", "left"}));
    auto events = app.emitted();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "pet-input");
    EXPECT_EQ(events[0].payload, json::parse(R"({"kind":"keydown","label":"Enter"})"));
    EXPECT_EQ(events[1].payload, json::parse(R"({"button":"left","kind":"mousedown","label":""})"));
}

TEST(AppEvent, RefusesNamesOutsideTheAllowedCharacters) {
    FakeApp app;
    bridge_test::pet_page_listens(app);
    EXPECT_TRUE(bridge::emit_app_event(app, "pet-pointer", json{{"x", 1}}));
    EXPECT_TRUE(bridge::emit_app_event(app, "a/b:c_d-9", nullptr));
    EXPECT_FALSE(bridge::emit_app_event(app, "pet pointer", nullptr));
    EXPECT_FALSE(bridge::emit_app_event(app, "", nullptr));
    EXPECT_FALSE(bridge::emit_app_event(app, "pet.pointer", nullptr));
    EXPECT_EQ(app.emitted().size(), 2u);
}

}  // namespace
