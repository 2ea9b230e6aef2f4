#include "ai_monitor/tool_profiles.hpp"

#include <algorithm>
#include <cstddef>

namespace mizzlet::ai_monitor {

namespace {

constexpr std::size_t watched_count() {
    std::size_t count = 0;
    while (count < kToolProfiles.size() && kToolProfiles[count].watched) ++count;
    return count;
}

// The watched tools are one run at the front, so the list is a part of the table.
static_assert(std::none_of(kToolProfiles.begin() + watched_count(), kToolProfiles.end(),
                           [](const ToolProfile& tool) { return tool.watched; }));

}  // namespace

const ToolProfile* find_tool_profile(std::string_view id) {
    for (const auto& tool : kToolProfiles)
        if (tool.id == id) return &tool;
    return nullptr;
}

std::span<const ToolProfile> watched_tools() { return std::span(kToolProfiles).first(watched_count()); }

}  // namespace mizzlet::ai_monitor
