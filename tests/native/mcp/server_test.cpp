// The MCP message handler: JSON-RPC framing, the served methods, tool results, catalogue.
#include "mcp/server.hpp"

#include <gtest/gtest.h>

#include "common/json.hpp"
#include "mcp/tool_catalogue.hpp"
#include "support/temp_dir.hpp"
#include "mizzlet_version.hpp"

using namespace mizzlet::mcp;
using mizzlet::common::dump_compact;
using mizzlet::test_support::ScopedEnv;
using mizzlet::test_support::TempDir;
using nlohmann::json;

namespace {

struct Call {
    std::string tool;
    json arguments;
    bool operator==(const Call&) const = default;
};

// Records every call; "fail" fails with the bridge's text, anything else answers a fixed object.
struct RecordingBridge {
    std::vector<Call> calls;
    std::expected<json, std::string> operator()(const std::string& tool, const json& arguments) {
        calls.push_back({tool, arguments});
        if (tool == "fail") return std::unexpected("unknown tool: fail");
        return json{{"ok", true},
                    {"shown", {{"text", "第一行\n\"二\""}, {"tone", "info"}}},
                    {"empty", json::object()},
                    {"list", json::array({1, json::array()})}};
    }
};

constexpr char kAnswerText[] =
    "{\n"
    "  \"empty\": {},\n"
    "  \"list\": [\n"
    "    1,\n"
    "    []\n"
    "  ],\n"
    "  \"ok\": true,\n"
    "  \"shown\": {\n"
    "    \"text\": \"第一行\\n\\\"二\\\"\",\n"
    "    \"tone\": \"info\"\n"
    "  }\n"
    "}";

}  // namespace

TEST(McpServer, AnswersEachLineByTheRules) {
    const std::string ok_result =
        R"({"content":[{"text":)" + dump_compact(json(kAnswerText)) + R"(,"type":"text"}],"isError":false})";
    struct Case {
        const char* name;
        const char* line;
        std::string reply;  // empty: no reply
        std::vector<Call> calls;
    } cases[] = {
        {"not JSON",
         "{",
         R"({"error":{"code":-32700,"message":"Parse error: unexpected end of input inside an object at line 1 column 2"},"id":null,"jsonrpc":"2.0"})",
         {}},
        {"trailing characters",
         R"({"id":1,"method":"ping"} 2)",
         R"({"error":{"code":-32700,"message":"Parse error: unexpected characters after the JSON value at line 1 column 26"},"id":null,"jsonrpc":"2.0"})",
         {}},
        {"batch is refused whole, none of it carried out",
         R"([{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"pet_say"}},{"id":2,"method":"ping"}])",
         R"({"error":{"code":-32600,"message":"Invalid Request: batches are not supported"},"id":null,"jsonrpc":"2.0"})",
         {}},
        {"empty batch",
         "[]",
         R"({"error":{"code":-32600,"message":"Invalid Request: batches are not supported"},"id":null,"jsonrpc":"2.0"})",
         {}},
        {"bare number",
         "42",
         R"({"error":{"code":-32600,"message":"Invalid Request: not a JSON-RPC object"},"id":null,"jsonrpc":"2.0"})",
         {}},
        {"bare text",
         R"("ping")",
         R"({"error":{"code":-32600,"message":"Invalid Request: not a JSON-RPC object"},"id":null,"jsonrpc":"2.0"})",
         {}},
        {"null",
         "null",
         R"({"error":{"code":-32600,"message":"Invalid Request: not a JSON-RPC object"},"id":null,"jsonrpc":"2.0"})",
         {}},
        {"tools/call without id is not carried out",
         R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"pet_say"}})",
         "",
         {}},
        {"notification", R"({"jsonrpc":"2.0","method":"notifications/initialized"})", "", {}},
        {"any method without id is a notification", R"({"method":"notifications/x"})", "", {}},
        {"a notification's method with an id is a request",
         R"({"id":3,"method":"notifications/initialized"})",
         R"({"error":{"code":-32601,"message":"Method not found: notifications/initialized"},"id":3,"jsonrpc":"2.0"})",
         {}},
        {"bare notification prefix with an id",
         R"({"id":3,"method":"notifications/"})",
         R"({"error":{"code":-32601,"message":"Method not found: notifications/"},"id":3,"jsonrpc":"2.0"})",
         {}},
        {"empty object",
         "{}",
         R"({"error":{"code":-32600,"message":"Invalid Request: no id and no method name"},"id":null,"jsonrpc":"2.0"})",
         {}},
        {"no id, method not a text",
         R"({"jsonrpc":"2.0","method":7,"params":{}})",
         R"({"error":{"code":-32600,"message":"Invalid Request: no id and no method name"},"id":null,"jsonrpc":"2.0"})",
         {}},
        {"integer id beyond 64 bits",
         R"({"id":99999999999999999999999,"method":"ping"})",
         R"({"id":99999999999999999999999,"jsonrpc":"2.0","result":{}})",
         {}},
        {"negative id beyond 64 bits, white space around it",
         R"({"id": -184467440737095516160 ,"method":"ping"})",
         R"({"id":-184467440737095516160,"jsonrpc":"2.0","result":{}})",
         {}},
        {"numbers keep their digits",
         R"({"id":1.50E+2,"method":"nope"})",
         R"({"error":{"code":-32601,"message":"Method not found: nope"},"id":1.50E+2,"jsonrpc":"2.0"})",
         {}},
        {"text id in the compact form",
         R"({"id":"\u0041\/b","method":"ping"})",
         R"({"id":"A/b","jsonrpc":"2.0","result":{}})",
         {}},
        {"ping", R"({"jsonrpc":"2.0","id":1,"method":"ping"})", R"({"id":1,"jsonrpc":"2.0","result":{}})", {}},
        {"id text, no jsonrpc member",
         R"({"id":"a-1","method":"ping","params":[1]})",
         R"({"id":"a-1","jsonrpc":"2.0","result":{}})",
         {}},
        {"id null", R"({"id":null,"method":"ping"})", R"({"id":null,"jsonrpc":"2.0","result":{}})", {}},
        {"id object", R"({"id":{"b":[1.5]},"method":"ping"})", R"({"id":{"b":[1.5]},"jsonrpc":"2.0","result":{}})", {}},
        {"initialize",
         R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})",
         R"({"id":0,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05","serverInfo":{"name":"mizzlet","version":")" MIZZLET_VERSION
         R"("}}})",
         {}},
        {"unserved method",
         R"({"id":4,"method":"resources/list"})",
         R"({"error":{"code":-32601,"message":"Method not found: resources/list"},"id":4,"jsonrpc":"2.0"})",
         {}},
        {"method names are case-sensitive",
         R"({"id":4,"method":"Ping"})",
         R"({"error":{"code":-32601,"message":"Method not found: Ping"},"id":4,"jsonrpc":"2.0"})",
         {}},
        {"no method",
         R"({"id":5})",
         R"({"error":{"code":-32601,"message":"Method not found: "},"id":5,"jsonrpc":"2.0"})",
         {}},
        {"method not a text",
         R"({"id":5,"method":["ping"]})",
         R"({"error":{"code":-32601,"message":"Method not found: "},"id":5,"jsonrpc":"2.0"})",
         {}},
        {"tools/call without params",
         R"({"id":6,"method":"tools/call"})",
         R"({"error":{"code":-32602,"message":"Missing tool name"},"id":6,"jsonrpc":"2.0"})",
         {}},
        {"tools/call params a list",
         R"({"id":6,"method":"tools/call","params":["pet_say"]})",
         R"({"error":{"code":-32602,"message":"Missing tool name"},"id":6,"jsonrpc":"2.0"})",
         {}},
        {"tools/call empty name",
         R"({"id":6,"method":"tools/call","params":{"name":""}})",
         R"({"error":{"code":-32602,"message":"Missing tool name"},"id":6,"jsonrpc":"2.0"})",
         {}},
        {"tools/call name not a text",
         R"({"id":6,"method":"tools/call","params":{"name":7}})",
         R"({"error":{"code":-32602,"message":"Missing tool name"},"id":6,"jsonrpc":"2.0"})",
         {}},
        {"tools/call without arguments",
         R"({"id":7,"method":"tools/call","params":{"name":"get_pet_state"}})",
         R"({"id":7,"jsonrpc":"2.0","result":)" + ok_result + "}",
         {{"get_pet_state", json::object()}}},
        {"tools/call with null arguments",
         R"({"id":7,"method":"tools/call","params":{"name":"get_pet_state","arguments":null}})",
         R"({"id":7,"jsonrpc":"2.0","result":)" + ok_result + "}",
         {{"get_pet_state", nullptr}}},
        {"tools/call of any name",
         R"({"id":8,"method":"tools/call","params":{"name":"no_such_tool","arguments":{"x":[1]}}})",
         R"({"id":8,"jsonrpc":"2.0","result":)" + ok_result + "}",
         {{"no_such_tool", json{{"x", {1}}}}}},
        {"failed call is a result",
         R"({"id":9,"method":"tools/call","params":{"name":"fail","arguments":{}}})",
         R"({"id":9,"jsonrpc":"2.0","result":{"content":[{"text":"unknown tool: fail","type":"text"}],"isError":true}})",
         {{"fail", json::object()}}},
    };
    for (const auto& c : cases) {
        RecordingBridge bridge;
        auto reply = serve_mcp_message(c.line, std::ref(bridge));
        if (c.reply.empty()) {
            EXPECT_FALSE(reply) << c.name;
        } else {
            ASSERT_TRUE(reply) << c.name;
            EXPECT_EQ(*reply, c.reply) << c.name;
        }
        EXPECT_EQ(bridge.calls, c.calls) << c.name;
    }
}

TEST(McpServer, ToolsListServesTheCatalogue) {
    auto reply = serve_mcp_message(R"({"id":1,"method":"tools/list"})", RecordingBridge{});
    ASSERT_TRUE(reply);
    EXPECT_EQ(json::parse(*reply)["result"], json({{"tools", mcp_tool_list()}}));
}

TEST(McpServer, WithoutDesktopInstanceEveryToolCallIsAToolError) {
    TempDir home;
    ScopedEnv home_env("HOME", home.path().c_str()), config("XDG_CONFIG_HOME", nullptr), port("MIZZLET_PORT", nullptr);
    for (const auto& tool : mcp_tool_list()) {
        std::string line =
            R"({"id":1,"method":"tools/call","params":{"name":")" + tool["name"].get<std::string>() + R"("}})";
        auto reply = handle_mcp_message(line);
        ASSERT_TRUE(reply);
        EXPECT_EQ(
            *reply,
            R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"Launch Mizzlet to initialize its local bridge","type":"text"}],"isError":true}})");
    }
}

TEST(McpToolCatalogue, SevenToolsWithClosedSchemas) {
    json tools = mcp_tool_list();
    std::vector<std::string> names;
    for (const auto& tool : tools) {
        names.push_back(tool["name"]);
        const json& schema = tool["inputSchema"];
        EXPECT_EQ(schema["type"], "object");
        EXPECT_EQ(schema["additionalProperties"], false);
        for (const auto& required : schema.value("required", json::array()))
            EXPECT_TRUE(schema["properties"].contains(required)) << required;
        bool has_default = false;
        for (const auto& [arg, arg_schema] : schema["properties"].items())
            has_default = has_default || arg_schema.contains("default");
        EXPECT_EQ(has_default, tool["name"] == "set_privacy_shield");
    }
    EXPECT_EQ(names, (std::vector<std::string>{"get_pet_state", "pet_say", "pet_react", "set_ai_progress",
                                               "switch_skin", "set_privacy_shield", "get_ai_quotas"}));
    for (int i : {0, 6}) {
        EXPECT_EQ(tools[i]["inputSchema"]["properties"], json::object());
        EXPECT_FALSE(tools[i]["inputSchema"].contains("required"));
    }
    EXPECT_EQ(tools[3]["inputSchema"]["required"], json({"id", "state"}));
    EXPECT_EQ(tools[4]["inputSchema"]["properties"]["skin"]["enum"],
              json({"didi", "cat", "doll", "usagi", "hellokitty", "rilakkuma", "capybara"}));
    EXPECT_EQ(
        dump_compact(tools[5]),
        R"({"description":"Toggle password eye-cover shield ('shield') or privacy redaction mode ('privacy') on Mizzlet.",)"
        R"("inputSchema":{"additionalProperties":false,"properties":{"enabled":{"type":"boolean"},)"
        R"("mode":{"default":"shield","enum":["shield","privacy"],"type":"string"}},"required":["enabled"],"type":"object"},)"
        R"("name":"set_privacy_shield"})");
    EXPECT_EQ(
        dump_compact(tools[1]["inputSchema"]["properties"]),
        R"({"duration_ms":{"description":"How long to display the bubble in milliseconds.","maximum":15000,"minimum":1500,"type":"integer"},)"
        R"("sender":{"description":"Optional agent badge label, e.g. 'Claude Code' or 'Devin'.","type":"string"},)"
        R"("text":{"description":"Short message text to display (max 160 chars).","type":"string"},)"
        R"("tone":{"description":"Visual accent tone of the bubble.","enum":["info","success","warn","cheer"],"type":"string"}})");
}
