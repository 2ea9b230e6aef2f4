// Devin's status from its desktop stores and its command-line sessions.db, read together.
// Each source is read again only when its files changed; what one read means over time is a
// small state machine kept here: working, replying (an answer being written), an attention
// waiting to be shown (waiting for confirmation, or finished) and idle.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "ai_monitor/readers/file_probe.hpp"
#include "ai_monitor/readers/tool_reader.hpp"
#include "ai_monitor/readers/work_spell.hpp"

namespace mizzlet::ai_monitor {

struct DevinCache {
    std::optional<std::filesystem::path> store_path;  // the desktop store read last
    FileStamp store_stamp;
    FileStamp cli_stamp;                                        // sessions.db with its "-wal"
    std::map<std::string, std::int64_t> position_by_session;    // desktop session -> newest position
    std::map<std::string, std::int64_t> main_chain_by_session;  // CLI session -> main_chain_id

    WorkSpell spell;
};

AiToolStatus read_devin_status(const ScanContext& scan, DevinCache& cache);
void acknowledge_devin_status(DevinCache& cache);

}  // namespace mizzlet::ai_monitor
