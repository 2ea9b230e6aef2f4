// Where the watched tools keep their files, and whether each tool is installed here.
// A tool's per-user folders are its folders in the XDG config and data homes and its dot folder
// in the home folder. Where a Linux desktop's own programs use the same names, their folders and
// commands are recognised by what they hold and left alone: GNOME's screen reader is also called
// "orca" (/usr/bin/orca, settings in $XDG_DATA_HOME/orca), and the distributed shell dsh keeps its
// configuration in ~/.dsh.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mizzlet::ai_monitor {

// Orca, the AI tool's desktop app. Its install folders: "Orca" in the XDG data home of `home`,
// in /opt, in /usr/lib and in /usr/share.
std::vector<std::filesystem::path> orca_install_folders(const std::filesystem::path& home);

// Whether `path`, its links followed, lies inside one of `folders` (also resolved).
bool lies_inside(const std::filesystem::path& path, const std::vector<std::filesystem::path>& folders);

// Whether a folder holds the screen reader's settings: user-settings.conf (or the older
// user-settings.py), orca-scripts or orca-customizations.py.
bool holds_screen_reader_settings(const std::filesystem::path& dir);

// Orca's data folders: "orca" in the XDG config home of `home`, then ".orca" in it; one that
// holds the screen reader's settings is not Orca's and is left out.
std::vector<std::filesystem::path> orca_data_dirs(const std::filesystem::path& home);

// The command ORCA_CLI_COMMAND names: none when it is unset or empty; an error for a relative
// path, which would be looked for in whatever folder the program was started from.
std::expected<std::optional<std::filesystem::path>, std::string> orca_cli_command_setting();

// Orca's command-line tool, only where it is known to be the AI tool's: the file ORCA_CLI_COMMAND
// names; else <install folder>/resources/bin/orca; else an "orca" found on PATH whose real path
// lies in one of those resources/bin folders. Any other "orca" (the screen reader's) is never
// taken. A relative ORCA_CLI_COMMAND is not used: the search goes on without it, and the refusal
// is said on standard error (again only for another value). The second form looks in the given
// install folders instead of orca_install_folders.
std::optional<std::filesystem::path> find_orca_cli(const std::filesystem::path& home);
std::optional<std::filesystem::path> find_orca_cli(const std::vector<std::filesystem::path>& install_folders);
bool orca_installed(const std::vector<std::filesystem::path>& dirs, const std::optional<std::filesystem::path>& cli);

// The folders the tools keep their sessions, logs and accounts in, for every reader of them (the
// status, today's tokens, the quota board's accounts). A tool's own variable counts for this
// user's home folder only, as the XDG variables do; set but empty, it counts as unset. One that
// names a relative folder names none: the tool reads it against its own working folder, which
// is not ours to know. A folder that is missing or cannot be read is no folder.

// Codex: CODEX_HOME when set, else ".codex" in the home folder.
std::optional<std::filesystem::path> codex_home(const std::filesystem::path& home);

// Claude Code: CLAUDE_CONFIG_DIR when set; else "claude" in the XDG config home, where recent
// versions write, when it holds Claude Code's own files (a "projects" folder or
// ".credentials.json": the name alone may be another program's), then ".claude" in the home
// folder. Both may be one folder through a link: their readers read each file once.
std::vector<std::filesystem::path> claude_homes(const std::filesystem::path& home);
// Its account file, ".claude.json": in CLAUDE_CONFIG_DIR when set, else in the home folder.
std::optional<std::filesystem::path> claude_account_file(const std::filesystem::path& home);

// Trae: its agent data folders (Chinese edition first).
std::vector<std::filesystem::path> trae_agent_dirs();

// Devin
std::vector<std::filesystem::path> devin_desktop_dirs();
std::optional<std::filesystem::path> devin_cli_db();
bool devin_installed(const std::filesystem::path& home, const std::vector<std::filesystem::path>& desktop_dirs,
                     const std::optional<std::filesystem::path>& cli_db);

// DeepSeek Harness: DSH_HOME, else ~/.dsh. A folder that holds the distributed shell's
// configuration (dsh.conf, machines.list, group) is dsh's, not the tool's.
std::filesystem::path dsh_home(const std::filesystem::path& home);
bool holds_dsh_config(const std::filesystem::path& dir);
bool dsh_installed(const std::filesystem::path& dsh_home);

// Doubao and Doubao work ("Doubao" / "DoubaoWork")
std::vector<std::filesystem::path> doubao_data_dirs(std::string_view folder_name);

// The installed test of a built-in tool; false for any other id.
bool tool_installed(const std::filesystem::path& home, std::string_view id);

}  // namespace mizzlet::ai_monitor
