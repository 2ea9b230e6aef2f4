// The login entry: the XDG autostart file "com.osmir.mizzlet.desktop" in the autostart folder
// of the XDG config home. Our own file: written by a replacing move, removed to
// switch off. A desktop that switched it off (Hidden=true or X-GNOME-Autostart-enabled=false)
// makes it read as off.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace mizzlet::autostart {

inline constexpr char kEntryFileName[] = "com.osmir.mizzlet.desktop";
inline constexpr char kAutostartArgument[] = "--autostart";

// <XDG config home>/autostart/com.osmir.mizzlet.desktop; an error without a home folder.
common::Result<std::filesystem::path> autostart_entry_path();

// One argument of an Exec line, quoted by the Desktop Entry rules and then escaped as a string
// value: always in double quotes; '"', '`', '$' and '\' escaped inside them; '%' doubled.
// Paths with control characters or invalid UTF-8 have no safe form: an error.
common::Result<std::string> quote_exec_argument(std::string_view argument);

// The Exec value read back into its arguments (string escapes, quoting, "%%"); an error for a
// malformed line. A field code other than "%%" is an error too: we never write one.
common::Result<std::vector<std::string>> parse_exec_line(std::string_view value);

// The whole file that starts `executable` with "--autostart", and names it as TryExec so
// that desktops skip the entry once the program is gone.
common::Result<std::string> autostart_entry_text(const std::filesystem::path& executable, std::string_view name);

// What an entry file says, as far as starting at login goes.
struct EntryReading {
    bool present = false;                // a file is there
    bool switched_on = false;            // a [Desktop Entry] not hidden and not disabled
    std::vector<std::string> arguments;  // its Exec line, when it has a valid one
};

// Reads the file at `path` (at most 64 KiB). A missing file is not present; a file that is not
// a desktop entry, too large or unreadable is an error.
common::Result<EntryReading> read_autostart_entry(const std::filesystem::path& path);

// Writes the entry for `executable` at `path`, creating the folder.
common::Result<void> write_autostart_entry(const std::filesystem::path& path, const std::filesystem::path& executable,
                                           std::string_view name);

// Removes the entry; a missing one is fine.
common::Result<void> remove_autostart_entry(const std::filesystem::path& path);

}  // namespace mizzlet::autostart
