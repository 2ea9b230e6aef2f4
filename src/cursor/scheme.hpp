// The cursor scheme in the user's registry: the 17 roles, writing a whole scheme, the size and
// reload calls, the Windows default arrow test, the first-time backup of the user's scheme and
// the restore that writes it back.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "cursor/services.hpp"
#include "cursor/state.hpp"
#include "shell/app.hpp"

namespace mizzlet::cursor {

struct CursorRole {
    std::string_view value_name;  // the registry value of the role
    std::string_view state_id;    // the studio's state id, which names the role's file
};

inline constexpr std::array<CursorRole, 17> WINDOWS_CURSOR_ROLES = {{
    {"Arrow", "normal"},       {"Help", "help"},           {"AppStarting", "working"}, {"Wait", "busy"},
    {"Crosshair", "precision"}, {"IBeam", "text"},          {"NWPen", "handwriting"},   {"No", "unavailable"},
    {"SizeNS", "vertical"},    {"SizeWE", "horizontal"},   {"SizeNWSE", "diagonal1"},  {"SizeNESW", "diagonal2"},
    {"SizeAll", "move"},       {"UpArrow", "alternate"},   {"Hand", "link"},           {"Pin", "pin"},
    {"Person", "person"},
}};

bool is_cursor_role_name(std::string_view value_name);

struct CursorSchemeEntry {
    std::string win_key;  // a role's value name
    std::string path;     // the full path of its cursor file
};

// Registry readers: none for a missing value or one of another kind.
std::optional<std::string> read_reg_string(const platform::RegistryStore& store, const platform::RegKey& key,
                                           std::string_view name);
std::optional<std::uint32_t> read_reg_dword(const platform::RegistryStore& store, const platform::RegKey& key,
                                            std::string_view name);
// "写入注册表 {name} 失败: {cause}" / "写入注册表 DWORD {name} 失败: {cause}"
common::Result<void> write_reg_string(platform::RegistryStore& store, const platform::RegKey& key, std::string_view name,
                                      std::string text, platform::RegType type);
common::Result<void> write_reg_dword(platform::RegistryStore& store, const platform::RegKey& key, std::string_view name,
                                     std::uint32_t value);

// The scheme: name, "Scheme Source" 1, "CursorBaseSize" S, each entry's role, the Schemes value
// and the accessibility size step (S - 8) >> 4.
common::Result<void> write_cursor_scheme(CursorServices& services, const std::string& name,
                                         const std::vector<CursorSchemeEntry>& entries, std::uint32_t size);
// Writes the accessibility "CursorSize", or deletes it for none; silent when the key is absent.
void set_accessibility_cursor_size(CursorServices& services, std::optional<std::uint32_t> step);
common::Result<void> set_cursor_size_spi(CursorServices& services, std::uint32_t size);
// "刷新 Windows 系统指针失败: {cause}" after a second try.
common::Result<void> refresh_system_cursors(CursorServices& services);

struct CurrentArrow {
    std::string arrow;  // empty when the value is missing
    std::optional<std::uint32_t> base_size;
};
std::optional<CurrentArrow> read_current_arrow(CursorServices& services);

// Whether an Arrow path is one of Windows' own arrows (so a pack of ours is no longer in place).
bool is_default_arrow_path(std::string_view path);

// Keeps the user's scheme in the two backup files unless both exist already. A backup that
// cannot be written stops here, before anything of the user's is touched.
common::Result<void> backup_cursor_scheme(const shell::App& app, CursorServices& services);

// Writes the backed-up scheme back, deletes the backups and every pack folder, saves the
// inactive state and tells the pages. Without backups the roles go back to the system's own
// cursors at size 32 and the accessibility size is left as the user has it.
common::Result<CursorThemeStatus> restore_cursor_scheme(shell::App& app, CursorServices& services);

// The role backup: value name -> text, the empty key the scheme name; pretty, keys in byte order.
std::string write_role_backup_json(const std::optional<std::string>& scheme_name,
                                   const std::vector<std::pair<std::string, std::string>>& roles);

struct WinCursorMetaBackup {
    std::optional<std::uint32_t> cursor_base_size;
    std::optional<std::uint32_t> scheme_source;
    std::optional<std::uint32_t> accessibility_cursor_size;
};
std::string write_meta_backup_json(const WinCursorMetaBackup& meta);
std::optional<WinCursorMetaBackup> read_meta_backup_json(std::string_view text);

}  // namespace mizzlet::cursor
