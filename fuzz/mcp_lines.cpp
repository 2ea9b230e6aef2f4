// The MCP side as an agent reaches it: the input is standard input of the line loop, whose
// handler is the real message handler with the bridge replaced by a table of canned answers.
// Every reply must be one line of strict JSON, a JSON-RPC 2.0 answer.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "mcp/server.hpp"
#include "mcp/stdio_loop.hpp"

using namespace mizzlet;

namespace {

// The bridge as the handler sees it: an error text, an answer carrying the arguments back, or
// a bare value (the bridge client hands over only what its strict reader accepted).
std::expected<nlohmann::json, std::string> canned_tool(const std::string& tool, const nlohmann::json& arguments) {
    if (tool.size() % 3 == 0) return std::unexpected("bridge unreachable: " + tool);
    if (tool.size() % 3 == 1) return nlohmann::json{{"ok", true}, {"echo", arguments}};
    return nlohmann::json(tool);
}

std::string read_all(int fd) {
    std::string out;
    if (::lseek(fd, 0, SEEK_SET) != 0) std::abort();
    char chunk[65536];
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) out.append(chunk, static_cast<std::size_t>(n));
    return out;
}

void run_loop(std::string_view input, std::size_t max_line_bytes) {
    const int in = ::memfd_create("mcp-in", 0);
    const int out = ::memfd_create("mcp-out", 0);
    if (in < 0 || out < 0) std::abort();
    if (::write(in, input.data(), input.size()) != static_cast<ssize_t>(input.size())) std::abort();
    ::lseek(in, 0, SEEK_SET);
    mcp::mcp_stdio_loop(
        in, out, [](std::string_view line) { return mcp::serve_mcp_message(line, canned_tool); }, max_line_bytes);

    const std::string replies = read_all(out);
    if (!replies.empty() && !replies.ends_with('\n')) std::abort();
    std::string_view rest = replies;
    while (!rest.empty()) {
        const std::size_t eol = rest.find('\n');
        auto reply = common::parse_json_strict(rest.substr(0, eol));
        if (!reply || !reply->is_object() || !reply->contains("jsonrpc") || (*reply)["jsonrpc"] != "2.0") std::abort();
        if (reply->contains("result") == reply->contains("error")) std::abort();
        rest.remove_prefix(eol + 1);
    }
    ::close(in);
    ::close(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    run_loop(input, mcp::kMaxMcpMessageBytes);
    run_loop(input, 64);  // the too-long path, met with short lines
    return 0;
}
