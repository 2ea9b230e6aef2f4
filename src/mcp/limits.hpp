// How much of one message the "--mcp" side holds in memory, whichever way it comes: a request
// line from the agent or a reply from the bridge. Anything larger is refused, not buffered, so
// neither a runaway agent nor a stranger on the bridge's port can fill our memory.
#pragma once

#include <cstddef>

namespace mizzlet::mcp {

inline constexpr std::size_t kMaxMcpMessageBytes = std::size_t(16) << 20;

}  // namespace mizzlet::mcp
