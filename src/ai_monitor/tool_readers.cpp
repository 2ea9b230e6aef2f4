// The table of tool readers: one line per reader, added with the reader's own file, e.g.
//   if (id == "claude") return make_reader<ClaudeStatusCache, read_claude_status, acknowledge_claude_status>();
#include "ai_monitor/tool_reader.hpp"

namespace mizzlet::ai_monitor {

std::unique_ptr<ToolReader> make_tool_reader(std::string_view /*id*/) { return nullptr; }

}  // namespace mizzlet::ai_monitor
