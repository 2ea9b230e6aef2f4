// The agent tools, called as agents call them: "POST /api/mcp" on a served connection.
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "bridge/events.hpp"
#include "bridge/pet_commands.hpp"
#include "bridge/tools.hpp"
#include "harness.hpp"
#include "support/fake_app.hpp"

using namespace mizzlet;
using namespace mizzlet::bridge_test;
using nlohmann::json;
using test_support::FakeApp;

namespace {

constexpr std::int64_t kNow = 1'700'000'000'123;

std::string repeat(std::string_view piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

class ToolRoute : public ::testing::Test {
protected:
    ToolRoute() {
        state->set_credentials({kObsKey, kToken});
        state->wall_now = [] { return kNow; };
        bridge_test::pet_page_listens(app);
    }

    // The reply of one call, with the page events and stream messages it caused.
    struct Outcome {
        std::string status;
        json reply;
        std::vector<std::pair<std::string, json>> events;
        std::vector<json> messages;
    };

    Outcome call_raw(const std::string& body) {
        auto sub = state->subscribe();
        const std::size_t before = app.emitted().size();
        RequestForm form;
        form.method = "POST";
        form.target = "/api/mcp";
        form.body = body;
        auto r = parse_response(serve_one(app, *state, build_request(form)));
        Outcome out;
        if (!r) return out;
        out.status = r->status_line.substr(9);
        out.reply = r->json();
        auto events = app.emitted();
        for (std::size_t i = before; i < events.size(); ++i) out.events.emplace_back(events[i].name, events[i].payload);
        out.messages = drain(sub.receiver);
        return out;
    }
    Outcome call(const std::string& tool, const json& args) {
        return call_raw(json{{"tool", tool}, {"args", args}}.dump());
    }

    FakeApp app;
    std::shared_ptr<bridge::BridgeState> state = bridge::make_bridge_state();
};

using Events = std::vector<std::pair<std::string, json>>;
using Messages = std::vector<json>;

struct ToolCase {
    const char* name;
    std::string tool;
    json args;
    std::string status;
    json reply;
    Events events;
    Messages messages;
};
void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.name; }

class Tools : public ToolRoute, public ::testing::WithParamInterface<ToolCase> {};

TEST_P(Tools, AnswerAndTellThePagesAndStreams) {
    const ToolCase& c = GetParam();
    Outcome out = call(c.tool, c.args);
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(out.reply, c.reply);
    EXPECT_EQ(out.events, c.events);
    EXPECT_EQ(out.messages, c.messages);
}

json error(std::string text) { return json{{"error", std::move(text)}, {"ok", false}}; }

json say(std::string text, std::string tone, json sender, int duration) {
    return json{{"action", "say"}, {"durationMs", duration}, {"sender", sender}, {"text", text}, {"tone", tone}};
}

json mcp(json payload) { return json{{"payload", payload}, {"type", "mcp"}}; }

const json kWaitingEntry = {
    {"detail", "待确认 · 合并请求"}, {"id", "codex"},     {"installed", true}, {"name", "Codex"}, {"source", "mcp"},
    {"state", "attention"},          {"updated_at", kNow}};

INSTANTIATE_TEST_SUITE_P(
    Cases, Tools,
    ::testing::Values(
        ToolCase{"say_cut_to_160_characters_with_unknown_tone_as_info",
                 "pet_say",
                 {{"text", "  " + repeat("好", 200) + "\n"}, {"tone", "Warn"}},
                 "200 OK",
                 {{"ok", true}, {"shown", say(repeat("好", 160), "info", nullptr, 5200)}},
                 {{"pet-mcp", say(repeat("好", 160), "info", nullptr, 5200)}},
                 {mcp(say(repeat("好", 160), "info", nullptr, 5200))}},
        ToolCase{"say_with_sender_tone_and_short_duration",
                 "pet_say",
                 {{"text", "done"}, {"tone", "success"}, {"sender", "  " + repeat("s", 40)}, {"duration_ms", 100}},
                 "200 OK",
                 {{"ok", true}, {"shown", say("done", "success", repeat("s", 32), 1500)}},
                 {{"pet-mcp", say("done", "success", repeat("s", 32), 1500)}},
                 {mcp(say("done", "success", repeat("s", 32), 1500))}},
        ToolCase{"say_blank_text",
                 "pet_say",
                 {{"text", " \u3000 "}},
                 "400 Bad Request",
                 error("text must be a non-empty string"),
                 {},
                 {}},
        ToolCase{"say_with_arguments_that_are_no_object",
                 "pet_say",
                 "hello",
                 "400 Bad Request",
                 error("text must be a non-empty string"),
                 {},
                 {}},
        ToolCase{
            "react_with_message",
            "pet_react",
            {{"action", "ear_twitch"}, {"message", " hi "}, {"sender", ""}},
            "200 OK",
            {{"ok", true}, {"reaction", "ear_twitch"}},
            {{"pet-mcp", {{"action", "react"}, {"message", "hi"}, {"reaction", "ear_twitch"}, {"sender", nullptr}}}},
            {mcp({{"action", "react"}, {"message", "hi"}, {"reaction", "ear_twitch"}, {"sender", nullptr}})}},
        ToolCase{"react_in_other_case",
                 "pet_react",
                 {{"action", "Wave"}},
                 "400 Bad Request",
                 error("unsupported reaction action: Wave"),
                 {},
                 {}},
        ToolCase{"react_without_action",
                 "pet_react",
                 {{"action", 3}},
                 "400 Bad Request",
                 error("action is required"),
                 {},
                 {}},
        ToolCase{"switch_to_didi",
                 "switch_skin",
                 {{"skin", "didi"}},
                 "200 OK",
                 {{"ok", true}, {"skin", "didi"}},
                 {{"pet-command", "agent-skin:didi:1"}},
                 {{{"skin", "didi"}, {"type", "config"}}}},
        ToolCase{"switch_to_an_unknown_skin",
                 "switch_skin",
                 {{"skin", "dimo"}},
                 "400 Bad Request",
                 error("unknown skin: dimo"),
                 {},
                 {}},
        ToolCase{"switch_without_skin",
                 "switch_skin",
                 json::object(),
                 "400 Bad Request",
                 error("skin is required (didi|cat|doll|usagi|hellokitty|rilakkuma|capybara)"),
                 {},
                 {}},
        ToolCase{"quotas_without_a_provider",
                 "get_ai_quotas",
                 nullptr,
                 "400 Bad Request",
                 error("quota store unavailable"),
                 {},
                 {}},
        ToolCase{
            "progress_waiting_with_say",
            "set_ai_progress",
            {{"id", " codex "}, {"name", "Codex"}, {"state", "waiting"}, {"detail", "合并请求"}, {"say", " 看一下 "}},
            "200 OK",
            {{"id", "codex"}, {"ok", true}, {"state", "waiting"}},
            {{"pet-mcp",
              {{"action", "ai_progress"},
               {"entry", kWaitingEntry},
               {"id", "codex"},
               {"name", "Codex"},
               {"say", "看一下"},
               {"statuses", {kWaitingEntry}}}}},
            {{{"payload", {kWaitingEntry}}, {"type", "ai"}}, mcp(say("看一下", "warn", "Codex", 5500))}},
        ToolCase{"progress_idle_for_an_unknown_id",
                 "set_ai_progress",
                 {{"id", "ghost"}, {"state", "idle"}},
                 "200 OK",
                 {{"id", "ghost"}, {"ok", true}, {"state", "idle"}},
                 {{"pet-mcp",
                   {{"action", "ai_progress"},
                    {"entry", nullptr},
                    {"id", "ghost"},
                    {"name", "ghost"},
                    {"say", nullptr},
                    {"statuses", json::array()}}}},
                 {{{"payload", json::array()}, {"type", "ai"}}}},
        ToolCase{"progress_with_a_blank_id",
                 "set_ai_progress",
                 {{"id", "   "}, {"state", "working"}},
                 "400 Bad Request",
                 error("id must be a non-empty string"),
                 {},
                 {}},
        ToolCase{"progress_in_other_case",
                 "set_ai_progress",
                 {{"id", "a"}, {"state", "Done"}},
                 "400 Bad Request",
                 error("invalid AI state: Done"),
                 {},
                 {}},
        ToolCase{"progress_without_state",
                 "set_ai_progress",
                 {{"id", "a"}},
                 "400 Bad Request",
                 error("state is required (working|waiting|done|idle)"),
                 {},
                 {}},
        ToolCase{"manual_shield_with_any_mode_text",
                 "set_privacy_shield",
                 {{"enabled", true}, {"mode", "focus"}},
                 "200 OK",
                 {{"enabled", true}, {"mode", "focus"}, {"ok", true}},
                 {{"pet-privacy-shield", {{"active", true}}}},
                 {{{"active", true}, {"type", "shield"}}}},
        ToolCase{"privacy_mode",
                 "set_privacy_shield",
                 {{"enabled", true}, {"mode", "privacy"}},
                 "200 OK",
                 {{"enabled", true}, {"mode", "privacy"}, {"ok", true}},
                 {{"pet-mcp", {{"action", "set_privacy"}, {"enabled", true}}}},
                 {{{"privacy", true}, {"type", "config"}}}},
        ToolCase{"shield_with_a_mode_of_another_type",
                 "set_privacy_shield",
                 {{"enabled", false}, {"mode", 1}},
                 "200 OK",
                 {{"enabled", false}, {"mode", "shield"}, {"ok", true}},
                 {},
                 {}},
        ToolCase{"shield_without_flag",
                 "set_privacy_shield",
                 {{"enabled", "yes"}},
                 "400 Bad Request",
                 error("enabled (boolean) is required"),
                 {},
                 {}},
        ToolCase{
            "unknown_tool", "pet_dance", json::object(), "400 Bad Request", error("unknown tool: pet_dance"), {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToolRoute, SayDurationIsANonNegativeIntegerClamped) {
    const std::vector<std::pair<std::string, int>> cases = {
        {"100", 1500},  {"60000", 15000}, {"3000", 3000},     {"3000.5", 5200},
        {"3e3", 5200},  {"-5", 5200},     {"\"3000\"", 5200}, {"18446744073709551615", 15000},
        {"1e30", 5200}, {"null", 5200}};
    for (const auto& [literal, expected] : cases) {
        Outcome out = call_raw(R"({"tool":"pet_say","args":{"text":"hi","duration_ms":)" + literal + "}}");
        EXPECT_EQ(out.reply["shown"]["durationMs"], expected) << literal;
    }
}

TEST_F(ToolRoute, TheMirrorKeepsTheBubbleTheSkinAndTheProgress) {
    bridge::apply_bridge_sync(*state, "usagi", true, std::nullopt, json{{"parts", 1}});
    bridge::set_ai_statuses(*state, json::array({json{{"id", "claude"}}, json{{"id", "codex"}, {"state", "idle"}}}));
    call("pet_say", {{"text", "hello"}});
    call("switch_skin", {{"skin", "cat"}});
    call("set_ai_progress", {{"id", "codex"}, {"state", "working"}});
    call("set_ai_progress", {{"id", "cursor"}, {"state", "done"}, {"detail", "tests"}});

    json snapshot = call("get_pet_state", nullptr).reply;
    EXPECT_EQ(snapshot["skin"], "cat");
    EXPECT_TRUE(snapshot["customPet"].is_null());
    EXPECT_EQ(snapshot["lastBubble"], say("hello", "info", nullptr, 5200));
    ASSERT_EQ(snapshot["aiStatuses"].size(), 3u);
    EXPECT_EQ(snapshot["aiStatuses"][0], (json{{"id", "claude"}}));
    EXPECT_EQ(snapshot["aiStatuses"][1]["detail"], "运行中…");
    EXPECT_EQ(snapshot["aiStatuses"][1]["state"], "working");
    EXPECT_EQ(snapshot["aiStatuses"][2]["detail"], "已完成 · tests");
    EXPECT_EQ(snapshot["aiStatuses"][2]["updated_at"], kNow);

    call("set_ai_progress", {{"id", "codex"}, {"state", "idle"}});
    const json monitor_status{{"id", "codex"}, {"state", "idle"}};
    EXPECT_EQ(call("get_pet_state", nullptr).reply["aiStatuses"][1], monitor_status);
}

// Agents may invent progress ids without end: past the bound the least recently updated entry
// goes, whatever its id, and an entry updated again is recent again.
TEST_F(ToolRoute, ProgressEntriesAreBoundedTheLeastRecentlyUpdatedGoingFirst) {
    std::int64_t now = kNow;
    state->wall_now = [&now] { return now; };
    bridge::set_ai_statuses(*state, json::array());  // the monitor has published: nothing of its own
    call("set_ai_progress", {{"id", "agent-0"}, {"state", "working"}});
    for (int i = 1; i < 40; ++i) {
        now += 1000;
        call("set_ai_progress", {{"id", "agent-" + std::to_string(i)}, {"state", "working"}});
        if (i == 20) {  // the first one speaks again: it is recent now
            now += 1000;
            call("set_ai_progress", {{"id", "agent-0"}, {"state", "waiting"}});
        }
    }
    std::set<std::string> kept;
    const auto snapshot = call("get_pet_state", nullptr);
    for (const json& status : snapshot.reply["aiStatuses"]) kept.insert(status["id"]);
    EXPECT_EQ(snapshot.status, "200 OK") << snapshot.reply.dump().substr(0, 300);
    EXPECT_EQ(kept.size(), bridge::kMaxAiProgressEntries);
    EXPECT_TRUE(kept.contains("agent-0"));
    EXPECT_TRUE(kept.contains("agent-39"));
    for (int gone = 1; gone <= 8; ++gone) EXPECT_FALSE(kept.contains("agent-" + std::to_string(gone))) << gone;
}

TEST_F(ToolRoute, QuotasComeFromTheProvider) {
    state->set_quota_provider([] {
        return std::expected<json, std::string>(json{{"ok", true}, {"pure_local", true}});
    });
    Outcome ok = call("get_ai_quotas", json::object());
    EXPECT_EQ(ok.status, "200 OK");
    EXPECT_EQ(ok.reply, (json{{"ok", true}, {"pure_local", true}}));

    state->set_quota_provider(
        [] { return std::expected<json, std::string>(std::unexpected("无法读取额度设置: busy")); });
    EXPECT_EQ(call("get_ai_quotas", json::object()).reply, error("无法读取额度设置: busy"));
}

// The page reports its state 60 ms after any change, so a report made before it applied an
// agent's switch can arrive after the switch: the mirror (and so the stream) keeps the agent's
// skin until a report echoes that switch. A report without a number (an older page) counts.
TEST_F(ToolRoute, AnAgentsSkinStaysUntilThePageReportsHavingAppliedIt) {
    bridge::apply_bridge_sync(*state, "cat", true, std::nullopt, json{{"parts", 1}}, 0);
    EXPECT_EQ(call("switch_skin", {{"skin", "usagi"}}).events, (Events{{"pet-command", "agent-skin:usagi:1"}}));
    struct Report {
        const char* what;
        const char* skin;
        std::optional<std::uint64_t> echoed;
        const char* shown;
    };
    for (const Report& r : {Report{"made before the switch reached the page", "cat", 0, "usagi"},
                            Report{"the switch applied", "usagi", 1, "usagi"},
                            Report{"the user's own choice after it", "doll", 1, "doll"},
                            Report{"from a page that echoes nothing", "cat", std::nullopt, "cat"}}) {
        SCOPED_TRACE(r.what);
        auto sub = state->subscribe();
        bridge::apply_bridge_sync(*state, r.skin, false, json{{"name", "t"}},
                                  r.echoed == 0 ? std::optional<json>(json{{"parts", 2}}) : std::nullopt, r.echoed);
        json snapshot = call("get_pet_state", nullptr).reply;
        EXPECT_EQ(snapshot["skin"], r.shown);
        EXPECT_TRUE(snapshot["customPet"].is_null());  // the switch's, or the page's own
        // What the page alone decides is taken from every report.
        EXPECT_EQ(snapshot["showKeyboard"], false);
        EXPECT_EQ(snapshot["theme"], (json{{"name", "t"}}));
        auto messages = drain(sub.receiver);
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back()["skin"], r.shown);
    }
}

// A skin switch answered before the page listens (the bridge answers seconds before the page has
// loaded) reaches the page once it takes its commands. A page that starts again (its web process
// ended) before it said it saved the last switch gets that switch again, and the mirror waits for
// it; once a page has said so, a page that starts again gets nothing and is believed.
TEST(PetCommandsForAgents, ASwitchBeforeThePageListensIsKeptAndWaitedFor) {
    FakeApp app;
    app.manage(std::make_shared<bridge::PetCommandQueue>());
    auto state = bridge::make_bridge_state();
    app.manage(state);
    auto skin = [&] { return bridge::read_bridge_state(*state)["skin"]; };
    ASSERT_TRUE(bridge::dispatch_bridge_tool(*state, app, "switch_skin", json{{"skin", "usagi"}}));
    ASSERT_TRUE(bridge::dispatch_bridge_tool(*state, app, "switch_skin", json{{"skin", "doll"}}));
    EXPECT_TRUE(app.emitted().empty());
    EXPECT_EQ(skin(), "doll");
    EXPECT_EQ(bridge::take_pet_commands(app), (std::vector<json>{"agent-skin:usagi:1", "agent-skin:doll:2"}));
    bridge::apply_bridge_sync(*state, "capybara", true, std::nullopt, std::nullopt, 1);
    EXPECT_EQ(skin(), "doll");
    bridge::apply_bridge_sync(*state, "doll", true, std::nullopt, std::nullopt, 2);
    EXPECT_EQ(skin(), "doll");

    ASSERT_TRUE(bridge::dispatch_bridge_tool(*state, app, "switch_skin", json{{"skin", "cat"}}));
    ASSERT_EQ(app.emitted().size(), 1u);
    EXPECT_EQ(app.emitted()[0].payload, "agent-skin:cat:3");
    // The page went before it said it saved it; the new one shows its stored skin, reports from 0.
    app.state<bridge::PetCommandQueue>()->page_gone();
    EXPECT_EQ(bridge::take_pet_commands(app), (std::vector<json>{"agent-skin:cat:3"}));
    bridge::apply_bridge_sync(*state, "doll", true, std::nullopt, std::nullopt, 0);
    EXPECT_EQ(skin(), "cat");
    app.state<bridge::PetCommandQueue>()->skin_saved(3);
    app.state<bridge::PetCommandQueue>()->page_gone();
    EXPECT_TRUE(bridge::take_pet_commands(app).empty());
    bridge::apply_bridge_sync(*state, "cat", true, std::nullopt, std::nullopt, 0);
    ASSERT_TRUE(bridge::dispatch_bridge_tool(*state, app, "switch_skin", json{{"skin", "didi"}}));
    EXPECT_EQ(app.emitted().back().payload, "agent-skin:didi:4");
    bridge::apply_bridge_sync(*state, "cat", true, std::nullopt, std::nullopt, 0);
    EXPECT_EQ(skin(), "didi");
}

// A skin switch answered, by whichever way it is asked, then lost with its page (the page took
// it and saved it, but its web process ended before the save reached the disk and before it
// reported it): the page loaded again gets it again, and its first report, of the skin it had
// stored before, leaves the mirror as it was. Once a page has reported it, no page gets it again.
TEST(PetCommandsForAgents, ASkinSwitchLostWithItsPageGoesToThePageLoadedAgainByEveryWay) {
    struct Way {
        const char* what;
        std::function<void(FakeApp&, bridge::BridgeState&)> ask;
    };
    const std::vector<Way> ways = {
        {"an agent",
         [](FakeApp& app, bridge::BridgeState& state) {
             ASSERT_TRUE(bridge::dispatch_bridge_tool(state, app, "switch_skin", json{{"skin", "cat"}}));
         }},
        {"the tray", [](FakeApp& app, bridge::BridgeState&) { (void)bridge::emit_pet_command(app, "skin:cat"); }},
        {"another window",
         [](FakeApp& app, bridge::BridgeState&) {
             EXPECT_TRUE(run_bridge_command(app, "switch_pet_skin", json{{"skin", "cat"}}));
         }},
        {"the control centre",
         [](FakeApp& app, bridge::BridgeState&) {
             bridge::emit_pet_menu_action(app, json{{"act", "skin"}, {"skin", "cat"}});
         }},
    };
    for (const auto& way : ways) {
        FakeApp app;
        auto queue = std::make_shared<bridge::PetCommandQueue>();
        app.manage(queue);
        auto state = bridge::make_bridge_state();
        app.manage(state);
        auto report = [&](const char* skin, std::uint64_t skin_switch) {
            auto done = run_bridge_command(app, "sync_bridge_state",
                                           json{{"skin", skin},
                                                {"keyboard", true},
                                                {"theme", nullptr},
                                                {"customPet", nullptr},
                                                {"skinSwitch", skin_switch}});
            EXPECT_TRUE(done) << way.what;
        };
        auto skin = [&] { return bridge::read_bridge_state(*state)["skin"]; };
        EXPECT_TRUE(bridge::take_pet_commands(app).empty());
        report("doll", 0);
        way.ask(app, *state);
        ASSERT_EQ(app.emitted().size(), 1u) << way.what;
        const auto sent = app.emitted()[0];
        const json item = sent.name == "pet-menu-action" ? json{{"menu", sent.payload}} : json(sent.payload);
        ASSERT_EQ(bridge::skin_switch_of(item), 1u) << way.what;

        queue->page_gone();
        EXPECT_EQ(bridge::take_pet_commands(app), std::vector<json>{item}) << way.what;
        const json before = skin();
        report("doll", 0);
        EXPECT_EQ(skin(), before) << way.what;
        report("cat", 1);
        EXPECT_EQ(skin(), "cat") << way.what;
        queue->page_gone();
        EXPECT_TRUE(bridge::take_pet_commands(app).empty()) << way.what;
        report("cat", 0);
        EXPECT_EQ(skin(), "cat") << way.what;
    }
}

// A choice from the control centre that came with a number of its own is numbered from the same
// counter as every other switch: the agent's switch after it is still kept for a page loaded
// again before it reported that switch.
TEST(PetCommandsForAgents, AChoiceCarryingItsOwnNumberIsNumberedFromTheCounter) {
    FakeApp app;
    auto queue = std::make_shared<bridge::PetCommandQueue>();
    app.manage(queue);
    auto state = bridge::make_bridge_state();
    app.manage(state);
    EXPECT_TRUE(bridge::take_pet_commands(app).empty());
    bridge::emit_pet_menu_action(app, json{{"act", "skin"}, {"skin", "cat"}, {"skinSwitch", 999}});
    ASSERT_EQ(app.emitted().size(), 1u);
    EXPECT_EQ(app.emitted()[0].payload, (json{{"act", "skin"}, {"skin", "cat"}, {"skinSwitch", 1}}));
    bridge::apply_bridge_sync(*state, "cat", true, std::nullopt, std::nullopt, 1);
    queue->skin_saved(1);
    ASSERT_TRUE(bridge::dispatch_bridge_tool(*state, app, "switch_skin", json{{"skin", "usagi"}}));
    EXPECT_EQ(app.emitted().back().payload, "agent-skin:usagi:2");
    queue->page_gone();
    EXPECT_EQ(bridge::take_pet_commands(app), std::vector<json>{"agent-skin:usagi:2"});
    bridge::apply_bridge_sync(*state, "cat", true, std::nullopt, std::nullopt, 0);
    EXPECT_EQ(bridge::read_bridge_state(*state)["skin"], "usagi");
}

// The page goes between an item being asked on another thread and the main thread's turn to
// send it: the item is kept, ahead of what is asked after it, and nothing goes to the page.
TEST(PetCommandsForAgents, AnItemAskedBeforeThePageWentIsKeptAheadOfWhatCameAfter) {
    FakeApp app;
    std::vector<std::function<void()>> main_work;
    app.main_queue = [&](std::function<void()> work) { main_work.push_back(std::move(work)); };
    app.manage(std::make_shared<bridge::PetCommandQueue>());
    (void)bridge::take_pet_commands(app);
    auto pet = app.add_window("main");
    (void)bridge::emit_pet_command(app, "toggle:peek");
    bridge::emit_pet_mcp(app, json{{"action", "say"}, {"text", "早"}});
    bridge::on_pet_window_event(app, *pet, shell::WindowEvent::PageGone);
    (void)bridge::emit_pet_command(app, "toggle:keyboard");
    for (auto& work : main_work) work();
    EXPECT_TRUE(app.emitted().empty());
    EXPECT_EQ(
        bridge::take_pet_commands(app),
        (std::vector<json>{"toggle:peek", json{{"mcp", {{"action", "say"}, {"text", "早"}}}}, "toggle:keyboard"}));
}

// Words, reactions and progress sent before the page listens are kept beside the skin switches
// and reach the page in the order asked; once it listens they go at once.
TEST(PetCommandsForAgents, RequestsBeforeThePageListensAreKeptInOrder) {
    FakeApp app;
    app.manage(std::make_shared<bridge::PetCommandQueue>());
    auto state = bridge::make_bridge_state();
    app.manage(state);
    ASSERT_TRUE(bridge::dispatch_bridge_tool(*state, app, "pet_say", json{{"text", "早"}}));
    ASSERT_TRUE(bridge::dispatch_bridge_tool(*state, app, "switch_skin", json{{"skin", "usagi"}}));
    ASSERT_TRUE(bridge::dispatch_bridge_tool(*state, app, "pet_react", json{{"action", "wave"}}));
    ASSERT_TRUE(bridge::dispatch_bridge_tool(*state, app, "set_ai_progress", json{{"id", "a1"}, {"state", "working"}}));
    EXPECT_TRUE(app.emitted().empty());
    auto held = bridge::take_pet_commands(app);
    ASSERT_EQ(held.size(), 4u);
    EXPECT_EQ(held[0]["mcp"]["action"], "say");
    EXPECT_EQ(held[0]["mcp"]["text"], "早");
    EXPECT_EQ(held[1], "agent-skin:usagi:1");
    EXPECT_EQ(held[2]["mcp"]["reaction"], "wave");
    EXPECT_EQ(held[3]["mcp"]["action"], "ai_progress");
    EXPECT_EQ(held[3]["mcp"]["entry"]["state"], "working");

    ASSERT_TRUE(bridge::dispatch_bridge_tool(*state, app, "pet_react", json{{"action", "jump"}}));
    ASSERT_EQ(app.emitted().size(), 1u);
    EXPECT_EQ(app.emitted()[0].name, "pet-mcp");
    EXPECT_EQ(app.emitted()[0].payload["reaction"], "jump");
}

// A take whose answer never reached its page (the page went with it) gives back what it
// carried, ahead of what came since; one that reached it, or whose items a later page would get
// out of order, gives back nothing.
TEST(PetCommandsForAgents, ATakeWhoseAnswerWasLostGivesItsItemsBack) {
    FakeApp app;
    auto queue = std::make_shared<bridge::PetCommandQueue>();
    app.manage(queue);
    // The page asks; the answer's delivery is told later, as the shell learns of it.
    auto take = [&app] {
        auto told = std::make_shared<shell::Reply::Delivered>();
        shell::CommandCall call{"take_pet_commands", json::object(), false, "main",
                                shell::Reply::delivering([told](bool, shell::ReplyValue, shell::Reply::Delivered d) {
                                    *told = std::move(d);
                                })};
        auto items = bridge::take_pet_commands_command(app, call);
        call.reply.resolve(*items);
        return std::make_pair(*items, told);
    };
    ASSERT_TRUE(queue->hold("skin:cat"));
    auto [first, first_told] = take();
    EXPECT_EQ(first, json::array({"skin:cat"}));
    queue->page_gone();
    ASSERT_TRUE(queue->hold("skin:doll"));
    ASSERT_TRUE(*first_told);
    (*first_told)(false);
    auto [second, second_told] = take();
    EXPECT_EQ(second, json::array({"skin:cat", "skin:doll"}));
    (*second_told)(true);
    queue->page_gone();
    EXPECT_EQ(take().first, json::array());
    // Told lost only once a later page has taken: dropped.
    queue->page_gone();
    ASSERT_TRUE(queue->hold("skin:usagi"));
    auto third_told = take().second;
    queue->page_gone();
    EXPECT_EQ(take().first, json::array());
    (*third_told)(false);
    queue->page_gone();
    EXPECT_EQ(take().first, json::array());
}

// What did not reach the pet's page, gone on its way, is kept for the next page: the pet's
// commands, agents' requests and the control centre's choices, nothing else, nothing for another
// window; ahead of what was asked once the page had gone, which came after it.
TEST(PetCommandsForAgents, WhatALostPageMissedIsKeptForTheNext) {
    FakeApp app;
    app.manage(std::make_shared<bridge::PetCommandQueue>());
    (void)bridge::take_pet_commands(app);
    auto pet = app.add_window("main");
    bridge::on_pet_window_event(app, *pet, shell::WindowEvent::PageGone);
    (void)bridge::emit_pet_command(app, "toggle:keyboard");
    struct Case {
        std::string label, event;
        json payload;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"main", "pet-command", "agent-skin:doll:4", true},
        {"main", "pet-mcp", json{{"action", "say"}, {"text", "早"}}, true},
        {"main", "pet-menu-action", json{{"act", "skin"}, {"skin", "cat"}}, true},
        {"main", "pet-command", json{{"not", "an id"}}, false},
        {"main", "pet-pointer", json{{"x", 1}}, false},
        {"pet-menu", "pet-command", "toggle:peek", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bridge::keep_lost_pet_event(app, c.label, c.event, c.payload), c.kept) << c.event;
    EXPECT_TRUE(app.emitted().empty());
    EXPECT_EQ(bridge::take_pet_commands(app), (std::vector<json>{"agent-skin:doll:4", json{{"mcp", cases[1].payload}},
                                                                 json{{"menu", cases[2].payload}}, "toggle:keyboard"}));
}

TEST(PetCommandsForAgents, ASkinSwitchCarriesItsNumber) {
    const std::vector<std::pair<json, json>> numbered = {
        {"agent-skin:usagi", "agent-skin:usagi:12"},
        {"skin:cat", "skin:cat:12"},
        {"agent-skin:cat:999", "agent-skin:cat:12"},
        {json{{"menu", {{"act", "skin"}, {"skin", "cat"}}}},
         json{{"menu", {{"act", "skin"}, {"skin", "cat"}, {"skinSwitch", 12}}}}},
        {json{{"menu", {{"act", "skin"}, {"skin", "cat"}, {"skinSwitch", 999}}}},
         json{{"menu", {{"act", "skin"}, {"skin", "cat"}, {"skinSwitch", 12}}}}}};
    for (const auto& [item, expected] : numbered)
        EXPECT_EQ(bridge::numbered_skin_switch(item, 12), expected) << item.dump();
    const std::vector<std::pair<json, std::optional<std::uint64_t>>> cases = {
        {"agent-skin:usagi:12", 12},
        {"agent-skin:cat:0", 0},
        {"skin:cat:3", 3},
        {json{{"menu", {{"act", "skin"}, {"skin", "cat"}, {"skinSwitch", 5}}}}, 5},
        {"agent-skin:cat", std::nullopt},
        {"agent-skin:cat:", std::nullopt},
        {"agent-skin:cat:1x", std::nullopt},
        {"skin:cat", std::nullopt},
        {"agent-skin:cat:-1", std::nullopt},
        {"toggle:peek", std::nullopt},
        {json{{"menu", {{"act", "skin"}, {"skin", "cat"}}}}, std::nullopt},
        {json{{"menu", {{"act", "custom-pet"}, {"skinSwitch", 5}}}}, std::nullopt},
        {json{{"menu", {{"act", "skin"}, {"skinSwitch", -1}}}}, std::nullopt},
        {json{{"mcp", {{"action", "say"}}}}, std::nullopt}};
    for (const auto& [item, number] : cases) EXPECT_EQ(bridge::skin_switch_of(item), number) << item.dump();
}

}  // namespace
