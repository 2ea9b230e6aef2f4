#include "mcp/jsonrpc.hpp"

#include <gtest/gtest.h>

#include "common/json.hpp"

using namespace mizzlet::mcp;

TEST(JsonRpc, UnservedHandlerAnswersOnlyRequests) {
    struct Case {
        const char* line;
        const char* reply;  // nullptr: no reply
    } cases[] = {
        {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})",
         R"({"error":{"code":-32601,"message":"Method not found: initialize"},"id":1,"jsonrpc":"2.0"})"},
        {R"({"id":"a","method":"tools/call"})",
         R"({"error":{"code":-32601,"message":"Method not found: tools/call"},"id":"a","jsonrpc":"2.0"})"},
        {R"({"id":null})", R"({"error":{"code":-32601,"message":"Method not found: "},"id":null,"jsonrpc":"2.0"})"},
        {R"({"id":{"x":[1]},"method":7})",
         R"({"error":{"code":-32601,"message":"Method not found: "},"id":{"x":[1]},"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","method":"tools/call"})", nullptr},            // no id: not carried out
        {R"({"id":2,"method":"notifications/initialized"})", nullptr},      // notification, even with id
        {R"({"id":3,"method":"notifications/"})", nullptr},
        {R"([{"id":1,"method":"ping"}])", nullptr},                          // batch
        {"42", nullptr},
        {"{", R"({"error":{"code":-32700,"message":"Parse error: unexpected end of input inside an object at line 1 column 2"},"id":null,"jsonrpc":"2.0"})"},
        {R"({"id":1} x)", R"({"error":{"code":-32700,"message":"Parse error: unexpected characters after the JSON value at line 1 column 10"},"id":null,"jsonrpc":"2.0"})"},
    };
    for (const auto& c : cases) {
        auto reply = answer_method_not_found(c.line);
        if (c.reply == nullptr) {
            EXPECT_FALSE(reply) << c.line;
        } else {
            ASSERT_TRUE(reply) << c.line;
            EXPECT_EQ(mizzlet::common::dump_compact(*reply), c.reply);
        }
    }
}

TEST(JsonRpc, RequestReadingDefaults) {
    auto r = read_mcp_request(R"({"id":5,"method":"tools/call"})");
    ASSERT_TRUE(r && *r);
    EXPECT_EQ((*r)->params, nlohmann::json::object());
    r = read_mcp_request(R"({"id":5,"method":"x","params":null})");
    EXPECT_TRUE((*r)->params.is_null());
}
