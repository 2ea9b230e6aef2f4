#include "ai_monitor/commands.hpp"

#include <gtest/gtest.h>

#include "ai_monitor/monitor_state.hpp"
#include "common/json.hpp"
#include "support/fake_app.hpp"

using namespace mizzlet;
using namespace mizzlet::ai_monitor;
using nlohmann::json;

namespace {

struct FakeActivator final : platform::WindowActivator {
    std::vector<std::vector<std::string>> calls;
    bool activate(std::span<const std::string_view> titles, const platform::WindowFilter&) override {
        calls.emplace_back(titles.begin(), titles.end());
        return true;
    }
};

class CommandsTest : public ::testing::Test {
protected:
    test_support::FakeApp app;
    std::shared_ptr<AiMonitorState> state = make_ai_monitor_state();
    std::shared_ptr<FakeActivator> activator = std::make_shared<FakeActivator>();
    int bridge_calls = 0;

    CommandsTest() {
        app.manage(state);
        set_window_activator(*state, activator);
        set_monitor_sinks(*state, MonitorSinks{[this](json) { ++bridge_calls; }, nullptr, nullptr});
    }

    // Main-mode commands answer before dispatch returns.
    std::pair<bool, json> call(const std::string& name, json args) {
        std::optional<std::pair<bool, json>> answer;
        shell::CommandCall c{name, std::move(args), false, "main",
                             shell::Reply([&](bool ok, json value) { answer.emplace(ok, std::move(value)); })};
        EXPECT_TRUE(shell::dispatch_from(ai_monitor_commands(), app, std::move(c)));
        EXPECT_TRUE(answer) << name;
        return answer.value_or(std::pair{false, json()});
    }
    std::set<std::string> disabled() {
        std::lock_guard lock(state->disabled_mutex);
        return state->disabled;
    }
    std::size_t events() { return app.emitted().size(); }
};

}  // namespace

TEST_F(CommandsTest, GetAiStatusesAnswersTheStoredList) {
    {
        std::lock_guard lock(state->statuses_mutex);
        state->statuses[4].state = "working";
    }
    auto [ok, value] = call("get_ai_statuses", json::object());
    ASSERT_TRUE(ok);
    ASSERT_EQ(value.size(), 10u);
    EXPECT_EQ(value[4]["id"], "codex");
    EXPECT_EQ(value[4]["state"], "working");
    EXPECT_EQ(value[8]["name"], "豆包");
}

TEST_F(CommandsTest, ArgumentErrors) {
    struct Case {
        const char* command;
        json args;
        const char* error;
    };
    const Case cases[] = {
        {"set_ai_monitor_enabled", json::object(),
         "invalid args `enabled` for command `set_ai_monitor_enabled`: command set_ai_monitor_enabled missing required "
         "key enabled"},
        {"set_ai_monitor_enabled",
         {{"enabled", "yes"}},
         "invalid args `enabled` for command `set_ai_monitor_enabled`: expected a boolean, found the string \"yes\""},
        {"set_ai_monitor_enabled",
         {{"enabled", false}, {"disabledTools", "codex"}},
         "invalid args `disabledTools` for command `set_ai_monitor_enabled`: expected a list of strings, found the "
         "string \"codex\""},
        {"set_ai_monitor_enabled",
         {{"enabled", false}, {"disabledTools", json::array({"codex", 1})}},
         "invalid args `disabledTools` for command `set_ai_monitor_enabled`: expected a string, found the number 1"},
        {"dismiss_ai_tool", json::object(),
         "invalid args `id` for command `dismiss_ai_tool`: command dismiss_ai_tool missing required key id"},
        {"focus_ai_tool",
         {{"id", nullptr}},
         "invalid args `id` for command `focus_ai_tool`: expected a string, found null"},
    };
    for (const auto& c : cases) {
        auto [ok, value] = call(c.command, c.args);
        EXPECT_FALSE(ok) << c.command;
        EXPECT_EQ(value, c.error);
    }
    // Nothing changed and nothing was published.
    EXPECT_TRUE(state->enabled.load());
    EXPECT_TRUE(disabled().empty());
    EXPECT_EQ(events(), 0u);
    EXPECT_TRUE(activator->calls.empty());
}

TEST_F(CommandsTest, SetEnabledStoresTheDisabledToolsAsGiven) {
    auto [ok, value] =
        call("set_ai_monitor_enabled", {{"enabled", true}, {"disabledTools", {"codex", "  ", "", "codex"}}});
    EXPECT_TRUE(ok);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(disabled(), (std::set<std::string>{"codex"}));

    call("set_ai_monitor_enabled", {{"enabled", true}, {"disabledTools", {" codex"}}});
    EXPECT_EQ(disabled(), (std::set<std::string>{" codex"}));

    for (json args : {json{{"enabled", true}}, json{{"enabled", true}, {"disabledTools", nullptr}}}) {
        call("set_ai_monitor_enabled", args);
        EXPECT_EQ(disabled(), (std::set<std::string>{" codex"}));
    }
}

TEST_F(CommandsTest, EnablingIdlesDisabledToolsAndWakesTheMonitor) {
    // Already idle: nothing to publish, only the wake.
    call("set_ai_monitor_enabled", {{"enabled", true}, {"disabledTools", {"codex"}}});
    EXPECT_EQ(events(), 0u);
    EXPECT_TRUE(state->wake);
    state->wake = false;

    {
        std::lock_guard lock(state->statuses_mutex);
        state->statuses[4].state = "working";
        state->statuses[4].detail = "run";
        state->statuses[4].throughput = AiToolThroughput{1.5, 10, 1, 1, true};
    }
    call("set_ai_monitor_enabled", {{"enabled", true}, {"disabledTools", {"codex"}}});
    EXPECT_EQ(events(), 1u);
    EXPECT_EQ(bridge_calls, 1);
    auto list = current_statuses(*state);
    EXPECT_EQ(list[4].state, "idle");
    EXPECT_EQ(list[4].detail, "");
    EXPECT_FALSE(list[4].throughput);
    EXPECT_TRUE(state->wake);
}

TEST_F(CommandsTest, DisablingPublishesTheIdleTable) {
    {
        std::lock_guard lock(state->statuses_mutex);
        state->statuses[0].state = "attention";
        state->statuses.push_back(new_ai_tool_status("agent-x", "X"));
    }
    call("set_ai_monitor_enabled", {{"enabled", false}});
    EXPECT_FALSE(state->enabled.load());
    EXPECT_FALSE(state->wake);
    EXPECT_EQ(current_statuses(*state), build_ai_tool_table());
    ASSERT_EQ(events(), 1u);
    EXPECT_EQ(app.emitted()[0].payload, statuses_to_json_array(build_ai_tool_table()));
    EXPECT_EQ(bridge_calls, 1);
}

TEST_F(CommandsTest, DismissAndFocus) {
    {
        std::lock_guard lock(state->statuses_mutex);
        state->statuses[4].state = "attention";
    }
    auto [ok, value] = call("dismiss_ai_tool", {{"id", "codex"}});
    EXPECT_TRUE(ok);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(current_statuses(*state)[4].state, "idle");
    EXPECT_TRUE(state->cache.dismissals.contains("codex"));
    EXPECT_TRUE(activator->calls.empty());

    call("focus_ai_tool", {{"id", "codex"}});
    call("focus_ai_tool", {{"id", "doubao_work"}});
    EXPECT_EQ(activator->calls,
              (std::vector<std::vector<std::string>>{{"Codex", "ChatGPT"}, {"豆包工作", "DoubaoWork"}}));

    // An id of the override file is acknowledged but has no window to look for.
    call("focus_ai_tool", {{"id", "agent-x"}});
    EXPECT_TRUE(state->cache.dismissals.contains("agent-x"));
    EXPECT_EQ(activator->calls.size(), 2u);
}

TEST_F(CommandsTest, GetAiStatusesKeepsTheRecordsMemberOrder) {
    {
        std::lock_guard lock(state->statuses_mutex);
        state->statuses[3].detail = "思考中";
        state->statuses[3].throughput = AiToolThroughput{3.0, 10, 1, 5, false};
    }
    // The reply as the page receives it, before any conversion to a sorted value.
    std::optional<shell::ReplyValue> reply;
    shell::CommandCall c{"get_ai_statuses", json::object(), false, "main",
                         shell::Reply([&](bool, shell::ReplyValue value) { reply = std::move(value); })};
    ASSERT_TRUE(shell::dispatch_from(ai_monitor_commands(), app, std::move(c)));
    ASSERT_TRUE(reply);
    EXPECT_EQ(
        common::dump_compact((*reply)[3]),
        R"({"id":"claude","name":"Claude Code","state":"idle","detail":"思考中","updated_at":0,"installed":false,)"
        R"("throughput":{"output_tps":3.0,"recent_output":10,"recent_turns":1,"last_turn_ms":5,"supported":false}})");
    EXPECT_EQ(common::dump_compact(*reply), statuses_to_json(current_statuses(*state)));
}
