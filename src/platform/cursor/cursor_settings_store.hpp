// The user's cursor settings as this program keeps them: the cursor theme of ours the desktop
// was given (its name and size) and our backup of the desktop's setting from before our first
// theme, the way back. One small JSON file in the application data folder, written by a
// replacing move; a damaged file reads as empty (and says so), a bad value of ours is an error,
// and so is a file that is there but cannot be read: what it holds may be the only way back.
//
//   {"theme": {"name": "mizzlet-capybara_64px", "size": 64, "notShownOn": ["gsettings"],
//              "unansweredOn": ["gsettings"], "writingOn": ["gsettings"]} | null,
//    "earlier": {"gsettings": {...} | null, "xResources": {...} | null} | null}
//
// "notShownOn" (only when a part is named): the parts of the desktop's setting that kept what they
// held when the theme was written (GSettings without a session bus), so never showed it.
// "unansweredOn" (likewise): the parts whose write got no answer (dconf's service did not answer
// in time): they may take it late, and what they show later decides.
// "writingOn" (likewise): the parts a write of this theme was going out to when the file was
// saved, before it went: the job that writes puts what the write left in its place. Found by
// anyone else, the program ended while that write waited for its answer: it may still land.
// An older version's file has none of these and reads as all written and answered.
//
// Earlier versions kept the same in "registry-hkcu.json" (the role files and base size under
// "Control Panel\Cursors") and "desktop-cursor-backup.json" beside it. While our file is missing
// those are read once and their values saved in it; they are never written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "platform/cursor/cursor_desktop.hpp"

namespace mizzlet::platform {

inline constexpr char kCursorSettingsFileName[] = "cursor-settings.json";

struct OurCursorTheme {
    std::string name;  // the Xcursor theme's folder name
    std::uint32_t size = 32;
    std::vector<DesktopCursorPart> not_shown_on = {};   // parts that kept their own value when it was written
    std::vector<DesktopCursorPart> unanswered_on = {};  // parts whose write got no answer yet
    std::vector<DesktopCursorPart> writing_on = {};     // parts a write was going out to (see above)
    bool shown_on(DesktopCursorPart part) const;
    // Not so where the write got no answer, or where it was going out when the file was saved.
    bool answered_on(DesktopCursorPart part) const;
    bool writing(DesktopCursorPart part) const;
    bool operator==(const OurCursorTheme&) const = default;
};

struct CursorSettings {
    std::optional<OurCursorTheme> theme;          // none: no theme of ours is set
    std::optional<DesktopCursorSetting> earlier;  // none: nothing kept, no theme of ours since the last restore
    bool operator==(const CursorSettings&) const = default;
};

// What the file gave: its settings, or, when it was read whole and found bad (not JSON, a value of
// the wrong type, no regular file, larger than any of ours), none and `damaged`.
struct StoredCursorSettings {
    CursorSettings settings;
    bool damaged = false;
};

// The Xcursor theme our cursor files in `pack_dir` are shown as: "mizzlet-" and the folder's
// name (kept to letters, digits, "_" and "-").
std::string cursor_theme_name_for(const std::filesystem::path& pack_dir);

class CursorSettingsStore {
public:
    // An empty `file` is a store with no place: it reads as empty and a save fails.
    explicit CursorSettingsStore(std::filesystem::path file) : file_(std::move(file)) {}
    const std::filesystem::path& file() const { return file_; }

    // The file's settings. Our theme's name and size are checked (cursor_theme_name_ok,
    // cursor_size_ok); the user's kept values are taken as they were, refused only where they
    // could never have come from the desktop (a size beyond 32 bits, a line break in an X
    // resource value). A bad value is an error naming the file and the value, and nothing is
    // written (a move from the old files is then not saved either). A regular file that cannot be
    // read (no permission, an I/O error) is an error too, "{path}: {reason}": only a file read
    // whole is known to hold nothing worth keeping.
    common::Result<StoredCursorSettings> read() const;
    // As read(), a bad value or a file that cannot be read taken as empty, like a damaged file:
    // for what only looks, never for what writes.
    CursorSettings load() const;
    // The error: the file's path and the system's reason.
    common::Result<void> save(const CursorSettings& settings) const;

private:
    std::optional<nlohmann::json> migrate() const;
    std::filesystem::path file_;
};

}  // namespace mizzlet::platform
