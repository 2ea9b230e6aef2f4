// The desktop's cursor theme setting: GSettings "org.gnome.desktop.interface" (cursor-theme,
// cursor-size) where that schema exists, and the root window's X resources Xcursor.theme and
// Xcursor.size for plain X sessions. A value the user never set is kept as unset, so putting a
// setting back leaves the desktop exactly as it was (a reset key, a missing resource line).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace mizzlet::platform {

struct DesktopCursorValues {
    std::optional<std::string> theme;  // unset: the desktop's default
    std::optional<std::int32_t> size;
    bool operator==(const DesktopCursorValues&) const = default;
};

struct DesktopCursorSetting {
    std::optional<DesktopCursorValues> gsettings;    // none: no such schema here
    std::optional<DesktopCursorValues> x_resources;  // none: no display
    bool operator==(const DesktopCursorSetting&) const = default;
};

// Blocks until the desktop's cursor setting may have changed (by anyone, us included). One
// thread waits at a time.
class DesktopCursorWatch {
public:
    virtual ~DesktopCursorWatch() = default;
    // True on a change, false when `timeout` passed first (none: no limit). The error: nothing
    // is left to watch (no display, no settings), so waiting again is useless.
    virtual common::Result<bool> wait(std::optional<std::chrono::milliseconds> timeout) = 0;
};

class DesktopCursorSettings {
public:
    virtual ~DesktopCursorSettings() = default;
    // The error: a part that exists here could not be read (a display named but out of reach).
    virtual common::Result<DesktopCursorSetting> read() = 0;
    // Writes the parts present in `setting` (and only where they exist here).
    virtual common::Result<void> write(const DesktopCursorSetting& setting) = 0;
    // Whether other programs see the GSettings part (not so with GSETTINGS_BACKEND=memory, where
    // it only echoes what this process wrote).
    virtual bool gsettings_shared() { return true; }
    virtual common::Result<std::unique_ptr<DesktopCursorWatch>> watch() = 0;
};

// GSettings through GIO and the X resources of the display named by DISPLAY (a connection of
// its own per call, so any thread may use it). The watch follows GSettings' change signal for
// the two keys and the root window's RESOURCE_MANAGER property.
std::shared_ptr<DesktopCursorSettings> system_desktop_cursor_settings();

// The setting as our backup keeps it:
// {"gsettings": {"theme": text|null, "size": n|null} | null, "xResources": {...} | null}
nlohmann::json desktop_cursor_setting_json(const DesktopCursorSetting& setting);
std::optional<DesktopCursorSetting> read_desktop_cursor_setting_json(const nlohmann::json& value);

// The resource text of the root window (RESOURCE_MANAGER): reading and replacing the two
// Xcursor lines, other lines kept as they stand.
DesktopCursorValues read_xcursor_resources(std::string_view resources);
std::string replace_xcursor_resources(std::string_view resources, const DesktopCursorValues& values);

}  // namespace mizzlet::platform
