// Where the watched tools keep their files, and whether each tool is installed here.
// The places of APPDATA and LOCALAPPDATA come from the known-folder layer (the XDG config and
// data homes); ProgramFiles only from its variable.
// Command names are tried with ".exe"/".cmd" and also bare, as installed on this system.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace mizzlet::ai_monitor {

// Orca
std::vector<std::filesystem::path> orca_data_dirs(const std::filesystem::path& home);
std::optional<std::filesystem::path> find_orca_cli(const std::filesystem::path& home);
bool orca_installed(const std::vector<std::filesystem::path>& dirs, const std::optional<std::filesystem::path>& cli);

// Trae: its agent data folders (Chinese edition first).
std::vector<std::filesystem::path> trae_agent_dirs();

// Devin
std::vector<std::filesystem::path> devin_desktop_dirs();
std::optional<std::filesystem::path> devin_cli_db();
bool devin_installed(const std::filesystem::path& home, const std::vector<std::filesystem::path>& desktop_dirs,
                     const std::optional<std::filesystem::path>& cli_db);

// DeepSeek Harness
std::filesystem::path dsh_home(const std::filesystem::path& home);
bool dsh_installed(const std::filesystem::path& dsh_home);

// Doubao and Doubao work ("Doubao" / "DoubaoWork")
std::vector<std::filesystem::path> doubao_data_dirs(std::string_view folder_name);

// The installed test of a built-in tool; false for any other id.
bool tool_installed(const std::filesystem::path& home, std::string_view id);

}  // namespace mizzlet::ai_monitor
