// Acknowledging a tool that asks for the user, and bringing its window to the front.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "ai_monitor/monitor_state.hpp"
#include "platform/x11/window_activation.hpp"
#include "shell/app.hpp"

namespace mizzlet::ai_monitor {

// The window titles tried for a tool, in order; none for ids outside the table.
std::span<const std::string_view> ai_tool_window_titles(std::string_view id);

// Which windows with those titles are the tool's. For Orca only the desktop app's own: a window
// whose process runs an executable from one of `orca_installs` (GNOME's screen reader, also
// "orca", runs from the system's Python and is never taken). Every window for the other tools.
platform::WindowFilter ai_tool_window_filter(std::string_view id, std::vector<std::filesystem::path> orca_installs);

// Records the moment, makes the tool's reader forget its pending request, turns the tool's
// "attention" into idle and republishes. Never waits for a running scan: that scan applies it.
void acknowledge_ai_tool(shell::App& app, AiMonitorState& state, std::string_view id, std::uint64_t now);
void acknowledge_ai_tool(shell::App& app, AiMonitorState& state, std::string_view id);

// Acknowledges the tool, then asks for its window to come to the front; never waits for it.
void focus_ai_tool_window(shell::App& app, AiMonitorState& state, std::string_view id);

}  // namespace mizzlet::ai_monitor
