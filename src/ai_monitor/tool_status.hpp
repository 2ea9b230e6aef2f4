// The watched AI tools and the status record the pages, the bridge and the tray receive.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai_monitor/tool_profiles.hpp"

namespace mizzlet::ai_monitor {

// Recent output speed of a busy tool.
struct AiToolThroughput {
    double output_tps = 0;  // output tokens per second, one decimal place
    std::uint64_t recent_output = 0;
    std::uint64_t recent_turns = 0;
    std::uint64_t last_turn_ms = 0;
    bool supported = true;

    // Plain float comparison: a NaN speed never equals anything.
    bool operator==(const AiToolThroughput&) const = default;
};

// Field order is the JSON key order.
struct AiToolStatus {
    std::string id;
    std::string name;
    std::string state;  // "idle", "working", "attention" (an override may put any text)
    std::string detail;
    std::uint64_t updated_at = 0;
    bool installed = false;
    std::optional<AiToolThroughput> throughput;

    bool operator==(const AiToolStatus&) const = default;
};

using StatusList = std::vector<AiToolStatus>;

// The built-in tools: the watched tool profiles, in the order of the list, the scan and the tray.
std::span<const ToolProfile> ai_tool_table();
bool is_builtin_tool(std::string_view id);

AiToolStatus new_ai_tool_status(std::string_view id, std::string_view name);
// An idle status named by the tool's profile.
AiToolStatus new_ai_tool_status(const ToolProfile& tool);
// The ten built-in tools, idle, in table order.
StatusList build_ai_tool_table();

// The fields a person sees in the tray and the bridge: id, name, state, detail, installed.
bool visibly_equal(const AiToolStatus& a, const AiToolStatus& b);

// Compact JSON array text; texts that are not valid UTF-8 are repaired, never thrown.
std::string statuses_to_json(std::span<const AiToolStatus> list);
// The same array as a value, for events and command replies.
nlohmann::json statuses_to_json_array(std::span<const AiToolStatus> list);
// One status as a value; none when one of its texts is not valid UTF-8 (it could not be sent).
std::optional<nlohmann::json> status_to_json_value(const AiToolStatus& status);

}  // namespace mizzlet::ai_monitor
