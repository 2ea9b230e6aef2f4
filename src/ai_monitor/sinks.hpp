// Where published statuses go besides the pages. The tray and the bridge live above this
// folder, so the application hands their steps in at start-up; an absent step is skipped.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mizzlet::ai_monitor {

// The tray's AI texts, computed from one status list.
struct TrayLine {
    std::string tool_id;  // the line's menu id is "ai:focus:" + tool_id
    std::string text;     // mark, name, " · ", detail
    bool operator==(const TrayLine&) const = default;
};

struct TrayTexts {
    std::vector<TrayLine> lines;  // only tools that have a status; other lines keep their text
    std::string heading;
    std::string tooltip;
    bool operator==(const TrayTexts&) const = default;
};

struct MonitorSinks {
    // Given the status values: the bridge replaces its list, merges its progress entries and
    // broadcasts. Absent: no bridge.
    std::function<void(nlohmann::json statuses)> bridge;
    // Removes the bridge's progress entry of a tool; true when there was one.
    std::function<bool(std::string_view tool_id)> remove_progress;
    // Applies the texts to the tray menu and icon. Called on the main thread. Absent: no tray yet.
    std::function<void(const TrayTexts& texts)> tray;
};

}  // namespace mizzlet::ai_monitor
