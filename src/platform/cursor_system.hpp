// SystemParametersInfo's two cursor calls, on Linux: "set the cursor size" and "reload the
// cursors from the registry". Reloading makes the scheme in "Control Panel\Cursors" real on
// this desktop: the roles whose values name readable cursor files become an Xcursor theme in
// the XDG data home's icons folder, and that theme becomes the desktop's cursor theme. When no
// role names a file (the system's own cursors) the desktop gets back the setting it had before
// our first theme, which was kept in a backup file for that. Every call is recorded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "platform/cursor_desktop.hpp"
#include "platform/cursor_settings_store.hpp"
#include "platform/cursor_xcursor.hpp"

namespace mizzlet::platform {

struct SystemCursorPaths {
    std::filesystem::path icons_dir;       // the XDG data home's "icons"
    std::filesystem::path old_icons_dir;   // ~/.icons, where older libXcursor looks: a link there
    std::filesystem::path desktop_backup;  // the desktop's setting from before our first theme
};

// What one part of the desktop's setting (GSettings, X resources) shows, as the guard sees it.
enum class ShownCursorTheme {
    Ours,    // a theme of ours
    System,  // the desktop's default: no theme named, or one that is not the user's own
    Users,   // a theme in the user's own icons folders: the user's choice
};
struct ShownCursors {
    ShownCursorTheme theme = ShownCursorTheme::System;
    std::optional<std::int32_t> size;
};

// Failures a test makes happen: a text fails the call with it.
struct SystemCursorFaults {
    std::function<std::optional<std::string>()> set_size;
    std::function<std::optional<std::string>()> reload;
};

class SystemCursors {
public:
    SystemCursors(std::shared_ptr<RegistryStore> registry, SystemCursorPaths paths,
                  std::shared_ptr<DesktopCursorSettings> desktop, SystemCursorFaults faults = {});

    // The system cursor size (the accessibility size action); it takes effect at the next reload.
    common::Result<void> set_cursor_size(std::uint32_t size);
    // SPI_SETCURSORS. The error is the cause: the icons folder or a theme file not writable.
    common::Result<void> reload_cursors();

    // The parts of the desktop's setting that other programs see, GSettings first.
    std::vector<ShownCursors> shown_on_desktop();
    DesktopCursorSettings& desktop() { return *desktop_; }

    // "set_cursor_size <n>" and "reload" in the order they were made, failed ones included.
    std::vector<std::string> calls() const;

    // The theme a scheme whose files lie in `pack_dir` is shown as: "mizzlet-" and the folder's
    // name (kept to letters, digits, "_" and "-").
    static std::string theme_name_for(const std::filesystem::path& pack_dir);

private:
    common::Result<void> show_theme(const std::string& theme, std::vector<XcursorRole> roles,
                                    std::uint32_t size, const std::string& display_name);
    void show_system_cursors();
    void prune_themes(std::optional<std::string_view> keep);

    std::shared_ptr<RegistryStore> registry_;
    SystemCursorPaths paths_;
    std::shared_ptr<DesktopCursorSettings> desktop_;
    SystemCursorFaults faults_;
    mutable std::mutex mutex_;
    std::optional<std::uint32_t> size_;
    std::vector<std::string> calls_;
};

}  // namespace mizzlet::platform
