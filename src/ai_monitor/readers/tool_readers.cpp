// The table of tool readers: one line per reader, added with the reader's own file, e.g.
//   if (id == "claude") return make_reader<ClaudeStatusCache, read_claude_status, acknowledge_claude_status>();
#include "ai_monitor/readers/tool_reader.hpp"

#include "ai_monitor/readers/antigravity_status.hpp"
#include "ai_monitor/readers/claude_logs.hpp"
#include "ai_monitor/readers/codex_logs.hpp"
#include "ai_monitor/readers/deepseek_status.hpp"
#include "ai_monitor/readers/devin_status.hpp"
#include "ai_monitor/readers/doubao_status.hpp"
#include "ai_monitor/readers/orca_status.hpp"
#include "ai_monitor/readers/trae_status.hpp"
#include "ai_monitor/readers/workbuddy_status.hpp"

namespace mizzlet::ai_monitor {

std::unique_ptr<ToolReader> make_tool_reader(std::string_view id) {
    if (id == "orca") return make_reader<OrcaCache, read_orca_status, acknowledge_orca_status>();
    if (id == "workbuddy") return make_reader<WorkBuddyCache, read_workbuddy_status, acknowledge_workbuddy_status>();
    if (id == "antigravity")
        return make_reader<AntigravityCache, read_antigravity_status, acknowledge_antigravity_status>();
    if (id == "claude") return make_reader<ClaudeStatusCache, read_claude_status, acknowledge_claude_status>();
    if (id == "codex") return make_reader<CodexStatusCache, read_codex_status, acknowledge_codex_status>();
    if (id == "trae") return make_reader<TraeCache, read_trae_status, acknowledge_trae_status>();
    if (id == "devin") return make_reader<DevinCache, read_devin_status, acknowledge_devin_status>();
    if (id == "deepseek_harness")
        return make_reader<DshCache, read_deepseek_harness_status, acknowledge_deepseek_harness_status>();
    if (id == "doubao") return make_reader<DoubaoCache, read_doubao_app_status, acknowledge_doubao_status>();
    if (id == "doubao_work") return make_reader<DoubaoCache, read_doubao_work_status, acknowledge_doubao_status>();
    return nullptr;
}

}  // namespace mizzlet::ai_monitor
