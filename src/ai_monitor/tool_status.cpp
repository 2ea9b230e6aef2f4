#include "ai_monitor/tool_status.hpp"

#include <cmath>

#include "common/json.hpp"
#include "common/text.hpp"

namespace mizzlet::ai_monitor {

namespace {

template <typename Json>
Json status_object(const AiToolStatus& s) {
    Json object;
    object["id"] = s.id;
    object["name"] = s.name;
    object["state"] = s.state;
    object["detail"] = s.detail;
    object["updated_at"] = s.updated_at;
    object["installed"] = s.installed;
    if (s.throughput) {
        const auto& t = *s.throughput;
        Json part;
        // JSON has no infinity or NaN.
        part["output_tps"] = std::isfinite(t.output_tps) ? Json(t.output_tps) : Json(nullptr);
        part["recent_output"] = t.recent_output;
        part["recent_turns"] = t.recent_turns;
        part["last_turn_ms"] = t.last_turn_ms;
        part["supported"] = t.supported;
        object["throughput"] = std::move(part);
    }
    return object;
}

}  // namespace

std::span<const ToolProfile> ai_tool_table() { return watched_tools(); }

bool is_builtin_tool(std::string_view id) {
    const ToolProfile* tool = find_tool_profile(id);
    return tool != nullptr && tool->watched;
}

AiToolStatus new_ai_tool_status(std::string_view id, std::string_view name) {
    AiToolStatus status;
    status.id = id;
    status.name = name;
    status.state = "idle";
    return status;
}

AiToolStatus new_ai_tool_status(const ToolProfile& tool) { return new_ai_tool_status(tool.id, tool.name); }

StatusList build_ai_tool_table() {
    StatusList list;
    list.reserve(ai_tool_table().size());
    for (const auto& tool : ai_tool_table()) list.push_back(new_ai_tool_status(tool));
    return list;
}

bool visibly_equal(const AiToolStatus& a, const AiToolStatus& b) {
    return a.id == b.id && a.name == b.name && a.state == b.state && a.detail == b.detail && a.installed == b.installed;
}

std::string statuses_to_json(std::span<const AiToolStatus> list) {
    auto array = nlohmann::ordered_json::array();
    for (const auto& s : list) array.push_back(status_object<nlohmann::ordered_json>(s));
    return common::dump_compact(array);
}

nlohmann::json statuses_to_json_array(std::span<const AiToolStatus> list) {
    // Through the text, so texts that are not UTF-8 are repaired exactly as in the text form.
    auto parsed = common::parse_json_strict(statuses_to_json(list));
    return parsed ? std::move(*parsed) : nlohmann::json::array();
}

std::optional<nlohmann::json> status_to_json_value(const AiToolStatus& status) {
    for (const std::string* text : {&status.id, &status.name, &status.state, &status.detail})
        if (!common::is_valid_utf8(*text)) return std::nullopt;
    return status_object<nlohmann::json>(status);
}

}  // namespace mizzlet::ai_monitor
