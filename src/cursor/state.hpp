// What the cursor theme keeps between its operations: the application data folder and its
// files, the pack folders, the remembered installation ("cursor-theme-state.json"), the status
// the pages receive and the event that carries it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "platform/cursor/cursor_desktop.hpp"
#include "shell/app.hpp"
#include "shell/command.hpp"

namespace mizzlet::cursor {

inline constexpr char kStateFileName[] = "cursor-theme-state.json";
inline constexpr char kPacksFolderName[] = "cursors";
inline constexpr char kChangedEvent[] = "cursor-theme-changed";

struct PersistedCursorState {
    bool active = false;
    std::optional<std::string> pack_id;
    std::optional<std::string> pack_name;
    std::optional<std::string> size_id;
    std::optional<std::uint32_t> size_px;
    std::optional<std::string> active_dir;    // the pack folder's name inside "cursors"
    std::optional<std::uint64_t> applied_at;  // whole seconds since the epoch
    bool operator==(const PersistedCursorState&) const = default;
};

struct CursorThemeStatus {
    bool active = false;
    std::optional<std::string> pack_id;
    std::optional<std::string> pack_name;
    std::optional<std::string> size_id;
    std::optional<std::uint32_t> size_px;
    std::optional<std::uint64_t> applied_at;
    std::optional<std::string> notice;  // what the user should know of the operation
    // Parts of the desktop's setting where an installation could not show the pack (they kept
    // their own value); not kept.
    std::vector<platform::DesktopCursorPart> not_shown_on = {};
    bool operator==(const CursorThemeStatus&) const = default;
};

// Adds a text to the status's notice ("；" between two).
void add_notice(CursorThemeStatus& status, const std::string& text);

// The application data folder, or "unknown path".
common::Result<std::filesystem::path> resolve_app_data_dir(const shell::App& app);
// The state file in that folder, which is made first (a failure to make it is left to the
// file's use).
common::Result<std::filesystem::path> cursor_state_path(const shell::App& app);

// Deletes the real folders in `folder` but `keep` (compared as whole paths); files and links
// stay, and so does whatever cannot be deleted.
void prune_cursor_packs(const std::filesystem::path& folder, const std::optional<std::filesystem::path>& keep);

// Pretty JSON, two spaces, keys in the record's order.
std::string write_cursor_state_json(const PersistedCursorState& state);
// Any fault (not JSON, no `active`, a value of the wrong type) gives the default state.
PersistedCursorState read_cursor_state_json(std::string_view text);

PersistedCursorState load_cursor_state(const shell::App& app);
// Replaces the whole file by a replacing move. The error: "无法保存指针状态 {file}: {reason}".
common::Result<void> save_cursor_state(const shell::App& app, const PersistedCursorState& state);

CursorThemeStatus cursor_status_from(const PersistedCursorState& state);
CursorThemeStatus read_cursor_theme_status(const shell::App& app);
// Compact reply: active, packId, packName, sizeId, sizePx, appliedAt, platform "linux",
// supported true, notice when there is one, and notShownOn ("gsettings", "xResources") when a
// part is named.
shell::ReplyValue cursor_status_to_json(const CursorThemeStatus& status);
void emit_cursor_theme_changed(shell::App& app, const CursorThemeStatus& status);

// A notice from a job no page waits for (the guard's, the tray's restore), kept in
// "cursor-notice.json" until the studio has shown it, so it reaches the user when the studio
// is closed too: get_cursor_theme_status carries it. A text kept already is not added again.
inline constexpr char kNoticeFileName[] = "cursor-notice.json";
common::Result<void> keep_cursor_notice(const shell::App& app, const std::string& text);
std::optional<std::string> kept_cursor_notice(const shell::App& app);
// The studio has shown `shown`: it goes from the kept notice, and what was kept since stays.
common::Result<void> forget_cursor_notice(const shell::App& app, std::string_view shown);

// Ids that become file and folder names: letters, digits, "_" and "-", at least one.
bool is_safe_name(std::string_view name);

}  // namespace mizzlet::cursor
