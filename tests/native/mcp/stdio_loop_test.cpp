// The MCP line loop: in this process through pipes, and in the real binary.
#include "mcp/stdio_loop.hpp"

#include <atomic>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/resource.h>

#include "support/process.hpp"
#include "support/wait.hpp"

using namespace mizzlet::mcp;
using mizzlet::test_support::run_process;
using mizzlet::test_support::wait_for;

namespace {

// A method no handler serves, so the framing is checked whichever handler the entry runs.
const std::string kRequest = R"({"jsonrpc":"2.0","id":1,"method":"resources/list"})";
const std::string kReply =
    R"({"error":{"code":-32601,"message":"Method not found: resources/list"},"id":1,"jsonrpc":"2.0"})";

const std::string kNotUtf8 =
    R"({"error":{"code":-32700,"message":"Parse error: the line is not valid UTF-8"},"id":null,"jsonrpc":"2.0"})"
    "\n";

std::string too_long_reply(std::size_t max) {
    return R"({"error":{"code":-32700,"message":"Parse error: line longer than )" + std::to_string(max) +
           R"( bytes"},"id":null,"jsonrpc":"2.0"})"
           "\n";
}

// Writes all of `bytes` to a blocking descriptor.
void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

struct LoopRun {
    std::string out;
    std::vector<std::string> lines;  // what reached the handler
};

// Runs the loop here on `input` sent through a pipe, so a long input streams in as it does
// from an agent; each line that reaches the handler is answered with its length.
LoopRun run_loop(const std::string& input, std::size_t max_line) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return {};
    LoopRun run;
    std::thread writer([&] {
        write_all(in[1], input);
        ::close(in[1]);
    });
    std::thread reader([&] {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(out[0], buf, sizeof buf)) > 0) run.out.append(buf, static_cast<std::size_t>(n));
    });
    mcp_stdio_loop(
        in[0], out[1],
        [&](std::string_view line) -> std::optional<std::string> {
            run.lines.emplace_back(line);
            return R"({"length":)" + std::to_string(line.size()) + "}";
        },
        max_line);
    ::close(out[1]);
    writer.join();
    reader.join();
    ::close(in[0]);
    ::close(out[0]);
    return run;
}

std::string answered(std::size_t length) { return R"({"length":)" + std::to_string(length) + "}\n"; }

// Whether thread `tid` of this process sleeps (state "S" in its stat line).
bool sleeping(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto name_end = line.rfind(')');
    return name_end != std::string::npos && line.compare(name_end, 4, ") S ") == 0;
}

}  // namespace

TEST(McpLoop, ALineBeyondTheCapIsAnsweredWithoutBeingKept) {
    constexpr std::size_t kMax = 16;
    const std::string fits(kMax, 'a');
    const std::string over(kMax + 1, 'b');
    const std::string huge(200000, 'c');  // several reads long
    const std::string error = too_long_reply(kMax);
    struct Case {
        const char* name;
        std::string input;
        std::string out;
        std::vector<std::string> lines;
    } cases[] = {
        {"exactly the cap", fits + "\n", answered(kMax), {fits}},
        {"the cap with CRLF", fits + "\r\n", error, {}},  // the carriage return is part of the line
        {"one byte over, then a line", over + "\nok\n", error + answered(2), {"ok"}},
        {"over in the same read as its end", over + "\n" + fits + "\n", error + answered(kMax), {fits}},
        {"many reads long, then a line", huge + "\nok\n", error + answered(2), {"ok"}},
        {"over at the end of input", "ok\n" + huge, answered(2) + error, {"ok"}},
        {"one byte over at the end of input", over, error, {}},
        {"two in a row", huge + "\n" + over + "\nok", error + error + answered(2), {"ok"}},
        {"bytes that are not UTF-8 are never looked at",
         std::string(100, '\xff') + "\nok\n",
         error + answered(2),
         {"ok"}},
        {"white space counts", "  " + fits + "\n", error, {}},
    };
    for (const auto& c : cases) {
        LoopRun run = run_loop(c.input, kMax);
        EXPECT_EQ(run.out, c.out) << c.name;
        EXPECT_EQ(run.lines, c.lines) << c.name;
    }
}

// An agent may make its end of a shared descriptor non-blocking: a read then finds nothing yet
// and a write no room, where a blocking one would wait. The loop waits itself and loses nothing.
TEST(McpLoop, WaitsOnNonBlockingDescriptors) {
    int in[2], out[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(::fcntl(in[0], F_SETFL, O_NONBLOCK), 0);
    ASSERT_EQ(::fcntl(out[1], F_SETFL, O_NONBLOCK), 0);
    const int room = ::fcntl(out[1], F_SETPIPE_SZ, 4096);
    ASSERT_GT(room, 0);
    const std::string filler(2 * static_cast<std::size_t>(room), 'x');  // one reply overfills the pipe
    auto reply_to = [&](std::string_view line) { return R"(")" + filler + std::string(line) + R"(")"; };
    std::atomic<pid_t> tid = 0;
    std::atomic<bool> done = false;
    std::thread loop([&] {
        tid = ::gettid();
        mcp_stdio_loop(in[0], out[1],
                       [&](std::string_view line) -> std::optional<std::string> { return reply_to(line); });
        done = true;
    });
    // With nothing to read yet, the loop is waiting for input.
    ASSERT_TRUE(wait_for([&] { return done || (tid != 0 && sleeping(tid)); }));
    write_all(in[1], "1\n2\n");
    ::close(in[1]);
    // Part of the first reply is in the pipe, which is full: the loop is waiting for room.
    ASSERT_TRUE(wait_for([&] {
        int queued = 0;
        return done || (::ioctl(out[0], FIONREAD, &queued) == 0 && queued > 0 && sleeping(tid));
    }));
    std::string got;
    std::thread reader([&] {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(out[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
    });
    loop.join();
    ::close(out[1]);
    reader.join();
    ::close(in[0]);
    ::close(out[0]);
    const std::string want = reply_to("1") + "\n" + reply_to("2") + "\n";
    EXPECT_TRUE(got == want) << "got " << got.size() << " of " << want.size() << " bytes";
}

TEST(McpLoop, TheCapIsTheMessageCap) {
    const std::string request = R"({"id":1,"method":"ping"})";
    const std::string at_cap = request + std::string(kMaxMcpMessageBytes - request.size(), ' ');
    LoopRun run = run_loop(at_cap + "\n" + at_cap + " \n" + request + "\n", kMaxMcpMessageBytes);
    EXPECT_EQ(run.out, answered(request.size()) + too_long_reply(kMaxMcpMessageBytes) + answered(request.size()));
    EXPECT_EQ(run.lines, (std::vector<std::string>{request, request}));
}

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
        {"notification gets nothing",
         R"({"method":"notifications/initialized"})"
         "\n" +
             kRequest + "\n",
         kReply + "\n"},
        {"bad JSON is answered and the loop goes on", "{\n" + kRequest + "\n",
         R"({"error":{"code":-32700,"message":"Parse error: unexpected end of input inside an object at line 1 column 2"},"id":null,"jsonrpc":"2.0"})"
         "\n" +
             kReply + "\n"},
        {"invalid UTF-8 is answered and the loop goes on", kRequest + "\n\xff\xfe\n" + kRequest + "\n",
         kReply + "\n" + kNotUtf8 + kReply + "\n"},
        {"invalid UTF-8 inside a JSON text",
         R"({"id":1,"method":"tools/call","params":{"name":"pet_say","arguments":{"text":")"
         "\xc3("
         R"("}}})"
         "\n" +
             kRequest + "\n",
         kNotUtf8 + kReply + "\n"},
        {"overlong, surrogate and stray continuation bytes, CRLF",
         "\xc0\xaf\r\n\xed\xa0\x80\r\n\x80\r\n" + kRequest + "\r\n", kNotUtf8 + kNotUtf8 + kNotUtf8 + kReply + "\n"},
        {"a character cut short at the end of input", kRequest + "\n\xe4\xbd", kReply + "\n" + kNotUtf8},
        {"a batch is answered and the loop goes on", "[" + kRequest + "]\n" + kRequest + "\n",
         R"({"error":{"code":-32600,"message":"Invalid Request: batches are not supported"},"id":null,"jsonrpc":"2.0"})"
         "\n" +
             kReply + "\n"},
        {"two requests in order",
         kRequest + "\n" +
             R"({"id":2,"method":"x"})"
             "\n",
         kReply + "\n" +
             R"({"error":{"code":-32601,"message":"Method not found: x"},"id":2,"jsonrpc":"2.0"})"
             "\n"},
        {"a long duplicate key is quoted in part",
         R"({"id":1,")" + std::string(300, 'k') + R"(":1,")" + std::string(300, 'k') +
             R"(":2})"
             "\n",
         R"({"error":{"code":-32700,"message":"Parse error: duplicate key \")" + std::string(64, 'k') +
             R"(…\" at line 1 column 314"},"id":null,"jsonrpc":"2.0"})"
             "\n"},
        {"a long method name is quoted in part",
         R"({"id":3,"method":")" + std::string(300, 'm') +
             R"("})"
             "\n",
         R"({"error":{"code":-32601,"message":"Method not found: )" + std::string(64, 'm') +
             R"(…"},"id":3,"jsonrpc":"2.0"})"
             "\n"},
    };
    for (const auto& c : cases) {
        auto r = run_process({MIZZLET_BIN, "--mcp"}, c.input);
        EXPECT_EQ(r.exit_code, 0) << c.name;
        EXPECT_EQ(r.out, c.output) << c.name;
        EXPECT_EQ(r.err, "") << c.name;
    }
}

TEST(McpLoop, ModeIsChosenByTheExactArgumentAlone) {
    auto r = run_process({MIZZLET_BIN, "--mcp"}, kRequest + "\n");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, kReply + "\n");
    // Anything beside it is refused (exit 2) before a request is read.
    for (auto argv : std::vector<std::vector<std::string>>{{MIZZLET_BIN, "--autostart", "--mcp"},
                                                           {MIZZLET_BIN, "--mcp", "--autostart", "x"},
                                                           {MIZZLET_BIN, "--mcp", "x"}}) {
        auto refused = run_process(argv, kRequest + "\n", false, {"DISPLAY=", "WAYLAND_DISPLAY="});
        EXPECT_EQ(refused.exit_code, 2) << argv.back();
        EXPECT_EQ(refused.out, "") << argv.back();
    }
    // Look-alikes are refused as unknown options (exit 2), before any desktop is tried.
    for (const char* arg : {"--MCP", "--mcp=1", "-mcp", "mcp"}) {
        auto r = run_process({MIZZLET_BIN, arg}, kRequest + "\n", false, {"DISPLAY=", "WAYLAND_DISPLAY="});
        EXPECT_EQ(r.exit_code, 2) << arg;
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

// A line far beyond the cap once took several times its own size in memory; now at most the
// cap is held, whatever the line's length.
TEST(McpLoop, AHugeLineDoesNotFillMemory) {
    int in[2], out[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::execl(MIZZLET_BIN, MIZZLET_BIN, "--mcp", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    std::string got;
    std::thread reader([&] {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(out[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
        ::close(out[0]);
    });
    constexpr std::size_t kLineBytes = std::size_t(96) << 20;
    const std::string block(std::size_t(1) << 20, 'x');
    for (std::size_t sent = 0; sent < kLineBytes; sent += block.size()) write_all(in[1], block);
    write_all(in[1], "\n" + kRequest + "\n");
    ::close(in[1]);
    reader.join();
    int status = 0;
    rusage usage{};
    ASSERT_EQ(::wait4(pid, &status, 0, &usage), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(got, too_long_reply(kMaxMcpMessageBytes) + kReply + "\n");
    // ru_maxrss is in KiB. At most the cap is held (twice while its buffer grows), plus the
    // program itself: well below the line's own size, which it once took several times over.
    EXPECT_LT(static_cast<std::size_t>(usage.ru_maxrss) * 1024, 4 * kMaxMcpMessageBytes);
}
