// The MCP line loop: one JSON message per line in, at most one compact JSON reply per line out.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "mcp/limits.hpp"

namespace mizzlet::mcp {

// Given one trimmed, non-empty line; returns the reply as one line of JSON without its "\n", or
// nothing when none is due.
using McpHandler = std::function<std::optional<std::string>(std::string_view line)>;

// Reads lines from in_fd until end of input or a read error; writes each reply followed by
// "\n" to out_fd and flushes it before reading on. A failed write ends the loop too. Prints
// nothing but replies. A descriptor that is non-blocking (the agent may share its own with us)
// is waited on while it has nothing to read or no room to write.
// A line that is not valid UTF-8 is answered with a JSON-RPC parse error (id null) without
// reaching the handler, and the loop goes on.
// A line longer than `max_line_bytes` (its "\n" not counted) is skipped as it streams in,
// never held whole, and answered with a JSON-RPC parse error; the loop goes on after it.
void mcp_stdio_loop(int in_fd, int out_fd, const McpHandler& handler, std::size_t max_line_bytes = kMaxMcpMessageBytes);

}  // namespace mizzlet::mcp
