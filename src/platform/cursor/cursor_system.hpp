// Showing our cursors on this desktop and putting the user's back. A pack's role files become
// an Xcursor theme in the XDG data home's icons folder, and that theme becomes the desktop's
// cursor theme (GSettings where the schema exists, the X resource Xcursor.theme) at the pack's
// size. The user's own setting from just before is kept in the settings store first; putting
// the user's cursors back writes it back and removes our themes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "platform/cursor/cursor_desktop.hpp"
#include "platform/cursor/cursor_settings_store.hpp"

namespace mizzlet::platform {

struct SystemCursorPaths {
    std::filesystem::path icons_dir;      // the XDG data home's "icons"
    std::filesystem::path old_icons_dir;  // ~/.icons, where older libXcursor looks: a link there
};

// One role's cursor file (".ani" or ".cur"), by the role's name ("Arrow", "Hand", ...).
struct CursorRoleFile {
    std::string role;
    std::filesystem::path file;
};

// What one part of the desktop's setting (GSettings, X resources) shows, as the guard sees it.
enum class ShownCursorTheme {
    Ours,   // the theme of ours the store says we set
    Lost,   // another theme of ours, or none named: nobody chose it, the pack goes back
    Users,  // any other theme: the user's choice
};
struct ShownCursors {
    ShownCursorTheme theme = ShownCursorTheme::Lost;
    std::optional<std::int32_t> size;
};

// What a restore wrote where the desktop still showed ours.
enum class WayBack {
    Kept,         // the setting kept before our theme
    NothingKept,  // nothing kept: the desktop's default
    Unreadable,   // the store's file is damaged: the desktop's default
};

// What keeping the way back found.
enum class Earlier {
    Kept,        // the user's setting, read fresh or kept before
    Unreadable,  // the desktop shows ours and the store's file is damaged: the desktop's default
};

// Not safe to use from two threads at once: the cursor jobs run one at a time (CursorJobs).
class SystemCursors {
public:
    SystemCursors(std::shared_ptr<CursorSettingsStore> store, SystemCursorPaths paths,
                  std::shared_ptr<DesktopCursorSettings> desktop);

    // Keeps what the user has just now as the way back, read fresh from the desktop part by
    // part: where a part shows a theme of ours, the one kept before stays (without one, the
    // desktop's default); anything else is the user's latest choice, made since. The error
    // names the store's file and the reason (the system's, or a bad value in the file).
    common::Result<Earlier> keep_earlier();

    // Shows the files (a later one for the same role wins) as our theme for the folder they lie
    // in, at `size`, named `display_name`; roles without a file come from the user's earlier
    // theme. The way back is kept before the desktop is touched. The error is "{path}: {reason}".
    common::Result<void> show(const std::vector<CursorRoleFile>& files, std::uint32_t size,
                              const std::string& display_name);

    // Writes the kept setting back on each part that still shows a theme of ours (a part it
    // lacks gets the desktop's default; what the user chose since stays), forgets it and
    // removes our themes. A bad value in the store's file is an error, and nothing is written.
    common::Result<WayBack> show_earlier();

    // The parts of the desktop's setting that other programs see, GSettings first.
    std::vector<ShownCursors> shown_on_desktop();
    DesktopCursorSettings& desktop() { return *desktop_; }
    CursorSettingsStore& store() { return *store_; }

private:
    void prune_themes(std::optional<std::string_view> keep);

    std::shared_ptr<CursorSettingsStore> store_;
    SystemCursorPaths paths_;
    std::shared_ptr<DesktopCursorSettings> desktop_;
};

}  // namespace mizzlet::platform
