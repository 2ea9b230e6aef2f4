// The MCP line loop, run in the real binary.
#include <gtest/gtest.h>

#include "support/process.hpp"

using mizzlet::test_support::run_process;

namespace {

// A method no handler serves, so the framing is checked whichever handler the entry runs.
const std::string kRequest = R"({"jsonrpc":"2.0","id":1,"method":"resources/list"})";
const std::string kReply = R"({"error":{"code":-32601,"message":"Method not found: resources/list"},"id":1,"jsonrpc":"2.0"})";

}  // namespace

TEST(McpLoop, FramesOneReplyPerRequestLine) {
    struct Case {
        const char* name;
        std::string input;
        std::string output;
    } cases[] = {
        {"no input", "", ""},
        {"LF", kRequest + "\n", kReply + "\n"},
        {"CRLF", kRequest + "\r\n", kReply + "\n"},
        {"last line without newline", kRequest, kReply + "\n"},
        {"blank and white-space lines", "\n   \n\t\r\n\xe3\x80\x80\n" + kRequest + "\n", kReply + "\n"},
        {"surrounding white space", "  " + kRequest + " \xc2\xa0\n", kReply + "\n"},
        {"notification gets nothing", R"({"method":"notifications/initialized"})" "\n" + kRequest + "\n", kReply + "\n"},
        {"bad JSON is answered and the loop goes on", "{\n" + kRequest + "\n",
         R"({"error":{"code":-32700,"message":"Parse error: unexpected end of input inside an object at line 1 column 2"},"id":null,"jsonrpc":"2.0"})"
         "\n" + kReply + "\n"},
        {"invalid UTF-8 ends the loop", kRequest + "\n\xff\xfe\n" + kRequest + "\n", kReply + "\n"},
        {"two requests in order", kRequest + "\n" + R"({"id":2,"method":"x"})" "\n",
         kReply + "\n" + R"({"error":{"code":-32601,"message":"Method not found: x"},"id":2,"jsonrpc":"2.0"})" "\n"},
    };
    for (const auto& c : cases) {
        auto r = run_process({MIZZLET_BIN, "--mcp"}, c.input);
        EXPECT_EQ(r.exit_code, 0) << c.name;
        EXPECT_EQ(r.out, c.output) << c.name;
        EXPECT_EQ(r.err, "") << c.name;
    }
}

TEST(McpLoop, ModeIsChosenByTheExactArgumentAnywhere) {
    for (auto argv : std::vector<std::vector<std::string>>{
             {MIZZLET_BIN, "--mcp"}, {MIZZLET_BIN, "--autostart", "--mcp"}, {MIZZLET_BIN, "--mcp", "--autostart", "x"}}) {
        auto r = run_process(argv, kRequest + "\n");
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, kReply + "\n");
    }
    // Look-alikes start the desktop application, which without a display stops with 101.
    for (const char* arg : {"--MCP", "--mcp=1", "-mcp", "mcp"}) {
        auto r = run_process({MIZZLET_BIN, arg}, kRequest + "\n", false, {"DISPLAY=", "WAYLAND_DISPLAY="});
        EXPECT_EQ(r.exit_code, 101) << arg;
        EXPECT_EQ(r.out, "") << arg;
    }
}

TEST(McpLoop, ClosedOutputEndsTheLoopWithExitZero) {
    std::string many;
    for (int i = 0; i < 2000; ++i) many += kRequest + "\n";
    auto r = run_process({MIZZLET_BIN, "--mcp"}, many, /*close_stdout=*/true);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, 0);
}
