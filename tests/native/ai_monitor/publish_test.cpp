#include "ai_monitor/publish.hpp"

#include <gtest/gtest.h>

#include "common/json.hpp"
#include "support/fake_app.hpp"

using namespace mizzlet;
using namespace mizzlet::ai_monitor;

namespace {

AiToolStatus& by_id(StatusList& list, std::string_view id) {
    for (auto& s : list)
        if (s.id == id) return s;
    throw std::runtime_error("no such tool");
}

std::string line_of(const TrayTexts& texts, std::string_view id) {
    for (const auto& line : texts.lines)
        if (line.tool_id == id) return line.text;
    return "<none>";
}

}  // namespace

TEST(TrayTexts, LinesHeadingAndTooltip) {
    struct Case {
        const char* name;
        std::function<void(StatusList&)> change;
        const char* heading;
        const char* tooltip;
        std::vector<std::pair<const char*, const char*>> lines;  // tool id -> expected text
    };
    const Case cases[] = {
        {"idle table",
         [](StatusList&) {},
         "AI 对话进度",
         "Mizzlet",
         {{"orca", "○ Orca · 未检测到"}, {"doubao_work", "○ 豆包工作 · 未检测到"}}},
        {"installed idle",
         [](StatusList& l) { by_id(l, "claude").installed = true; },
         "AI 对话进度",
         "Mizzlet",
         {{"claude", "○ Claude Code · 空闲"}}},
        {"18 characters whole, 19 cut",
         [](StatusList& l) {
             by_id(l, "codex").detail = "一二三四五六七八九十一二三四五六七八";
             by_id(l, "trae").detail = "一二三四五六七八九十一二三四五六七八九";
         },
         "AI 对话进度",
         "Mizzlet",
         {{"codex", "○ Codex · 一二三四五六七八九十一二三四五六七八"},
          {"trae", "○ Trae · 一二三四五六七八九十一二三四五六七…"}}},
        {"attention wins over working",
         [](StatusList& l) {
             by_id(l, "claude").state = "attention";
             by_id(l, "claude").detail = "等待确认";
             by_id(l, "codex").state = "attention";
             by_id(l, "orca").state = "working";
         },
         "AI 对话进度 · 2 待处理",
         "Mizzlet · 2 个 AI 对话待处理",
         {{"claude", "● Claude Code · 等待确认"}, {"orca", "◐ Orca · 未检测到"}}},
        {"one working",
         [](StatusList& l) {
             by_id(l, "devin").state = "working";
             by_id(l, "devin").installed = true;
         },
         "AI 对话进度 · 1 运行中",
         "Mizzlet · 1 个 AI 运行中",
         {{"devin", "◐ Devin · 空闲"}}},
        {"other states get the idle mark and count nowhere",
         [](StatusList& l) { by_id(l, "devin").state = "busy"; },
         "AI 对话进度",
         "Mizzlet",
         {{"devin", "○ Devin · 未检测到"}}},
        {"override ids are neither lines nor counted",
         [](StatusList& l) {
             AiToolStatus extra = new_ai_tool_status("agent-x", "Agent X");
             extra.state = "attention";
             l.push_back(extra);
             by_id(l, "trae").state = "working";
         },
         "AI 对话进度 · 1 运行中",
         "Mizzlet · 1 个 AI 运行中",
         {{"agent-x", "<none>"}}},
        {"a tool missing from the list has no line",
         [](StatusList& l) { l.erase(l.begin()); },
         "AI 对话进度",
         "Mizzlet",
         {{"orca", "<none>"}}},
    };
    for (const auto& c : cases) {
        StatusList list = build_ai_tool_table();
        c.change(list);
        TrayTexts texts = compute_tray_texts(list);
        EXPECT_EQ(texts.heading, c.heading) << c.name;
        EXPECT_EQ(texts.tooltip, c.tooltip) << c.name;
        for (const auto& [id, text] : c.lines) EXPECT_EQ(line_of(texts, id), text) << c.name;
    }
    EXPECT_EQ(compute_tray_texts(build_ai_tool_table()).lines.size(), 10u);
}

TEST(Publish, BridgeTrayAndPagesReceiveTheList) {
    test_support::FakeApp app;
    auto state = make_ai_monitor_state();
    std::vector<nlohmann::json> bridged;
    std::vector<TrayTexts> trays;
    std::vector<bool> tray_on_main;
    set_monitor_sinks(*state, MonitorSinks{
                                  [&](nlohmann::json values) { bridged.push_back(std::move(values)); },
                                  nullptr,
                                  [&](const TrayTexts& texts) {
                                      trays.push_back(texts);
                                      tray_on_main.push_back(app.on_main_thread());
                                  },
                              });
    StatusList list = build_ai_tool_table();
    list[4].detail = "not \xff UTF-8";  // cannot go to the bridge, still counted for the tray
    list[4].state = "working";

    publish_agent_statuses(app, *state, list);
    ASSERT_TRUE(emit_ai_status(app, list));

    ASSERT_EQ(bridged.size(), 1u);
    ASSERT_EQ(bridged[0].size(), 9u);
    EXPECT_EQ(bridged[0][4]["id"], "trae");
    ASSERT_EQ(trays.size(), 1u);
    EXPECT_EQ(trays[0].heading, "AI 对话进度 · 1 运行中");
    EXPECT_TRUE(tray_on_main[0]);
    auto events = app.emitted();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "ai-status");
    EXPECT_EQ(events[0].payload.size(), 10u);
    EXPECT_EQ(events[0].payload[4]["state"], "working");
}

TEST(Publish, FailingOrMissingSinksAreSkipped) {
    test_support::FakeApp app;
    auto state = make_ai_monitor_state();
    int trays = 0;
    set_monitor_sinks(*state, MonitorSinks{[](nlohmann::json) { throw std::runtime_error("bridge down"); }, nullptr,
                                           [&](const TrayTexts&) { ++trays; }});
    publish_agent_statuses(app, *state, build_ai_tool_table());
    EXPECT_EQ(trays, 1);
    set_monitor_sinks(*state, MonitorSinks{});
    publish_agent_statuses(app, *state, build_ai_tool_table());
    EXPECT_EQ(trays, 1);
}

TEST(Publish, PagesReceiveStatusMembersInTheRecordsOrder) {
    test_support::FakeApp app;
    StatusList list = build_ai_tool_table();
    auto& codex = by_id(list, "codex");
    codex.state = "working";
    codex.detail = "写代码";
    codex.updated_at = 1704067200000;
    codex.installed = true;
    codex.throughput = AiToolThroughput{12.5, 300, 2, 1704067199000, true};
    by_id(list, "trae").detail = "not \xff UTF-8";  // repaired, as in the text form

    ASSERT_TRUE(emit_ai_status(app, list));

    auto events = app.emitted();
    ASSERT_EQ(events.size(), 1u);
    const auto& sent = events[0].sent;
    ASSERT_EQ(sent.size(), list.size());
    EXPECT_EQ(common::dump_compact(sent[4]),
              R"({"id":"codex","name":"Codex","state":"working","detail":"写代码","updated_at":1704067200000,)"
              R"("installed":true,"throughput":{"output_tps":12.5,"recent_output":300,"recent_turns":2,)"
              R"("last_turn_ms":1704067199000,"supported":true}})");
    EXPECT_EQ(common::dump_compact(sent), statuses_to_json(list));
}
