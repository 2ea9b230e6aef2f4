// The desktop's cursor theme setting: GSettings "org.gnome.desktop.interface" (cursor-theme,
// cursor-size) where that schema exists, and the root window's X resources Xcursor.theme and
// Xcursor.size for plain X sessions. A value the user never set is kept as unset, so putting a
// setting back leaves the desktop exactly as it was (a reset key, a missing resource line).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

enum class DesktopCursorPart { GSettings, XResources };

// Which of a part's two values a write sets; a value not set stays as the part holds it.
struct DesktopCursorKeys {
    bool theme = true;
    bool size = true;
    bool any() const { return theme || size; }
    bool operator==(const DesktopCursorKeys&) const = default;
};
inline constexpr DesktopCursorKeys kNoCursorKeys{false, false};

// What is written on a part holding `now`. Empty: both values of every part.
using DesktopCursorPartKeys = std::function<DesktopCursorKeys(DesktopCursorPart part, const DesktopCursorValues& now)>;

// What a write left: the parts written as read right after it, and those whose write nobody
// answered (GSettings' service on the session bus did not answer in time, as a stopped dconf
// service): such a part may not show the write yet and still take it later. A write that could
// not go anywhere (no session bus to reach, a locked key) is not unanswered: it is refused.
struct DesktopCursorWritten {
    DesktopCursorSetting after;
    std::vector<DesktopCursorPart> unanswered;
};

class DesktopCursorSettings {
public:
    virtual ~DesktopCursorSettings() = default;
    // The error: a part that exists here could not be read (a display named but out of reach).
    virtual common::Result<DesktopCursorSetting> read() = 0;
    // Writes the parts present in `setting` (and only where they exist here), each with the values
    // `keys` picks for what the part holds right before it is written: a decision taken on an
    // earlier read never writes over what another program set since. Gives what those parts hold
    // right after, read as part of the write: a part may not keep what it was given (GSettings
    // without a session bus, a locked key), or may not have had an answer yet.
    virtual common::Result<DesktopCursorWritten> write(const DesktopCursorSetting& setting,
                                                       const DesktopCursorPartKeys& keys) = 0;
    // Whether other programs see the GSettings part (not so with GSETTINGS_BACKEND=memory, where
    // it only echoes what this process wrote).
    virtual bool gsettings_shared() { return true; }
    virtual common::Result<std::unique_ptr<DesktopCursorWatch>> watch() = 0;
};

// Runs `work` on the thread that owns GSettings in this process and returns once it is done;
// the error: that thread runs nothing any more (its main loop has ended), `work` did not run.
// Empty: the caller is that thread.
using GSettingsOwner = std::function<common::Result<void>(const std::function<void()>& work)>;

// GSettings through GIO, and the X resources of the display named by DISPLAY (a connection of
// its own per call, on the calling thread). Every GSettings object is made, read, written and
// dropped on `owner`'s thread: a settings backend is not safe to use from two threads (the
// keyfile backend reloads its file from the main loop while a write edits it), and an object on
// a thread whose main context does not run never hears of changes. That thread's main context
// must run (the program's main loop). The watch follows GSettings' change signal for the two
// keys and the root window's RESOURCE_MANAGER property. A write that
// check_desktop_cursor_setting refuses is refused before anything is written. A write reads
// GSettings and writes it in one turn of the owner's thread, and the X resources under a server
// grab, so `keys` sees what the write replaces; the X resources are read back under that grab.
// A GSettings write that goes to dconf's service has its answer waited for on the caller's
// thread while the owner's main loop goes on (without an owner, on this thread), and is read
// back in a later turn once the service answers or D-Bus gives up on it. A GSettings write not
// kept then, its keys writable and the session bus in reach, went out and had no answer in time:
// it is unanswered; so is one whose owner's main loop ended before it was read back.
std::shared_ptr<DesktopCursorSettings> system_desktop_cursor_settings(GSettingsOwner owner = {});

// What a cursor theme of ours must be to reach the desktop: a name without "/" or control
// characters (it becomes a folder name and a line of index.theme), a size Xcursor takes.
inline constexpr std::int64_t kMinCursorSize = 8;
inline constexpr std::int64_t kMaxCursorSize = 512;
bool cursor_theme_name_ok(std::string_view name);
bool cursor_size_ok(std::int64_t size);
// The texts that refuse a name or a size (the size as written where it was found, and the
// bounds it missed); control characters in the name are shown escaped.
std::string bad_cursor_theme_name_text(std::string_view name);
std::string bad_cursor_size_text(std::string_view size, std::int64_t min = kMinCursorSize,
                                 std::int64_t max = kMaxCursorSize);
// The user's own values go back as they were; a part refuses only what it cannot hold: an X
// resource value is one line. The error is bad_cursor_theme_name_text's.
common::Result<void> check_desktop_cursor_setting(const DesktopCursorSetting& setting);

// The setting as our backup keeps it:
// {"gsettings": {"theme": text|null, "size": n|null} | null, "xResources": {...} | null}
// A part's key there ("gsettings", "xResources") is its name wherever our files and replies name it.
const char* desktop_cursor_part_key(DesktopCursorPart part);
nlohmann::json desktop_cursor_setting_json(const DesktopCursorSetting& setting);
std::optional<DesktopCursorSetting> read_desktop_cursor_setting_json(const nlohmann::json& value);

// The resource text of the root window (RESOURCE_MANAGER): reading and replacing the Xcursor
// lines `keys` picks, other lines kept as they stand.
DesktopCursorValues read_xcursor_resources(std::string_view resources);
std::string replace_xcursor_resources(std::string_view resources, const DesktopCursorValues& values,
                                      DesktopCursorKeys keys = {});

}  // namespace mizzlet::platform
