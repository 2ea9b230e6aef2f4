#include "ai_monitor/readers/trae_status.hpp"

#include <vector>

#include "ai_monitor/readers/pending_attention.hpp"
#include "ai_monitor/readers/tool_paths.hpp"
#include "ai_monitor/tool_profiles.hpp"

namespace mizzlet::ai_monitor {

namespace {


constexpr std::uint64_t kQuietAfterMs = 7'000;  // no change seen this long: the run is over

}  // namespace

AiToolStatus read_trae_status(const ScanContext& scan, TraeCache& cache) {
    AiToolStatus status = new_ai_tool_status(kTrae);
    status.installed = tool_installed(scan.home, kTrae.id);

    std::vector<std::filesystem::path> watched;
    for (const auto& dir : trae_agent_dirs()) {
        if (!path_exists(dir)) continue;
        for (const char* name : {"database.db", "database.db-wal", "command-execution", "snapshot"})
            watched.push_back(dir / name);
    }
    const auto stamp = files_stamp(watched);
    if (!stamp) return status;
    if (!scan.primed) {
        cache.stamp = *stamp;
        return status;
    }
    if (*stamp != cache.stamp) {
        cache.stamp = *stamp;
        cache.last_change_ms = scan.now;
        cache.active = true;
        cache.quiet_since_ms = 0;
    }
    if (cache.active) {
        if (age_ms(scan.now, cache.last_change_ms) <= kQuietAfterMs) {
            status.state = "working";
            status.detail = "运行中…";
            status.updated_at = cache.last_change_ms;
            return status;
        }
        cache.active = false;
        cache.quiet_since_ms = scan.now;
    }
    if (cache.quiet_since_ms == 0) return status;
    if (age_ms(scan.now, cache.quiet_since_ms) > kFinishedAttentionMs) {
        cache.quiet_since_ms = 0;
        return status;
    }
    if (cache.quiet_since_ms > scan.dismissed_at) {
        status.state = "attention";
        status.detail = "已完成";
        status.updated_at = cache.quiet_since_ms;
    }
    return status;
}

void acknowledge_trae_status(TraeCache& cache) { cache.quiet_since_ms = 0; }

}  // namespace mizzlet::ai_monitor
