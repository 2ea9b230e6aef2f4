// Trae's status, from file metadata alone: working while the agent's database, its log and its
// command and snapshot folders keep changing, "已完成" for a short while after they fall quiet.
#pragma once

#include <cstdint>

#include "ai_monitor/readers/file_probe.hpp"
#include "ai_monitor/readers/tool_reader.hpp"

namespace mizzlet::ai_monitor {

struct TraeCache {
    FileStamp stamp;                   // the watched entries as last seen
    std::uint64_t last_change_ms = 0;  // when the stamp was last seen to change
    bool active = false;               // changing, until found quiet
    std::uint64_t quiet_since_ms = 0;  // found quiet after activity; 0: none
};

AiToolStatus read_trae_status(const ScanContext& scan, TraeCache& cache);
// Ends the "已完成" at once.
void acknowledge_trae_status(TraeCache& cache);

}  // namespace mizzlet::ai_monitor
