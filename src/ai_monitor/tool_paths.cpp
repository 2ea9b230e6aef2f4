#include "ai_monitor/tool_paths.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <system_error>

#include "ai_monitor/file_probe.hpp"
#include "platform/known_folders.hpp"

namespace mizzlet::ai_monitor {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> env_folder(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return fs::path(value);
}

bool is_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// The Windows names first, then the bare name this system installs.
std::optional<fs::path> find_orca_in(const fs::path& dir, std::initializer_list<const char*> windows_names) {
    for (const char* name : windows_names)
        if (is_file(dir / name)) return dir / name;
    if (is_file(dir / "orca")) return dir / "orca";
    return std::nullopt;
}

void push_unique(std::vector<fs::path>& list, fs::path path) {
    if (std::find(list.begin(), list.end(), path) == list.end()) list.push_back(std::move(path));
}

}  // namespace

std::vector<fs::path> orca_data_dirs(const fs::path& home) {
    std::vector<fs::path> dirs;
    if (auto roaming = platform::roaming_app_data_dir()) push_unique(dirs, *roaming / "orca");
    if (auto local = platform::local_app_data_dir()) push_unique(dirs, *local / "orca");
    push_unique(dirs, home / "AppData" / "Roaming" / "orca");
    push_unique(dirs, home / "AppData" / "Local" / "orca");
    push_unique(dirs, home / ".orca");
    return dirs;
}

std::optional<fs::path> find_orca_cli(const fs::path& home) {
    if (auto command = env_folder("ORCA_CLI_COMMAND"); command && is_file(*command)) return command;
    if (auto local = platform::local_app_data_dir()) {
        if (auto found = find_orca_in(*local / "Programs" / "Orca" / "resources" / "bin", {"orca.exe", "orca.cmd"}))
            return found;
        if (auto found = find_orca_in(*local / "Orca" / "resources" / "bin", {"orca.exe"})) return found;
    }
    if (auto program_files = env_folder("ProgramFiles"))
        if (auto found = find_orca_in(*program_files / "Orca" / "resources" / "bin", {"orca.exe"})) return found;
    if (auto found = find_orca_in(home / ".local" / "bin", {"orca.exe"})) return found;
    if (const char* path = std::getenv("PATH")) {
        std::string_view rest = path;
        while (!rest.empty()) {
            auto sep = rest.find(':');
            std::string_view dir = rest.substr(0, sep);
            rest = sep == std::string_view::npos ? std::string_view{} : rest.substr(sep + 1);
            // An empty entry would mean the working folder: never look there.
            if (dir.empty()) continue;
            if (auto found = find_orca_in(fs::path(std::string(dir)), {"orca.exe", "orca.cmd"})) return found;
        }
    }
    return std::nullopt;
}

bool orca_installed(const std::vector<fs::path>& dirs, const std::optional<fs::path>& cli) {
    return cli.has_value() || any_path_exists(dirs);
}

std::vector<fs::path> trae_agent_dirs() {
    auto roaming = platform::roaming_app_data_dir();
    if (!roaming) return {};
    return {*roaming / "Trae CN" / "ModularData" / "ai-agent", *roaming / "Trae" / "ModularData" / "ai-agent"};
}

std::vector<fs::path> devin_desktop_dirs() {
    std::vector<fs::path> dirs;
    if (auto roaming = platform::roaming_app_data_dir()) dirs.push_back(*roaming / "Devin" / "User" / "acp-messages");
    if (auto local = platform::local_app_data_dir()) dirs.push_back(*local / "Devin" / "User" / "acp-messages");
    return dirs;
}

std::optional<fs::path> devin_cli_db() {
    for (auto folder : {platform::local_app_data_dir(), platform::roaming_app_data_dir()}) {
        if (!folder) continue;
        auto db = *folder / "devin" / "cli" / "sessions.db";
        if (path_exists(db)) return db;
    }
    return std::nullopt;
}

bool devin_installed(const fs::path& home, const std::vector<fs::path>& desktop_dirs,
                     const std::optional<fs::path>& cli_db) {
    if (any_path_exists(desktop_dirs) || cli_db || path_exists(home / ".devin")) return true;
    if (auto roaming = platform::roaming_app_data_dir(); roaming && path_exists(*roaming / "Devin")) return true;
    auto local = platform::local_app_data_dir();
    return local && path_exists(*local / "Programs" / "Devin");
}

fs::path dsh_home(const fs::path& home) {
    if (auto custom = env_folder("DSH_HOME")) return *custom;
    return home / ".dsh";
}

bool dsh_installed(const fs::path& dsh_home) {
    if (path_exists(dsh_home)) return true;
    for (auto folder : {platform::local_app_data_dir(), platform::roaming_app_data_dir()})
        if (folder && path_exists(*folder / "@deepseek-ai" / "dsh-desktop")) return true;
    return false;
}

std::vector<fs::path> doubao_data_dirs(std::string_view folder_name) {
    std::vector<fs::path> dirs;
    const std::string name(folder_name);
    if (auto local = platform::local_app_data_dir()) {
        dirs.push_back(*local / name / "User Data");
        dirs.push_back(*local / name);
    }
    if (auto roaming = platform::roaming_app_data_dir()) dirs.push_back(*roaming / name);
    return dirs;
}

bool tool_installed(const fs::path& home, std::string_view id) {
    if (id == "orca") return orca_installed(orca_data_dirs(home), find_orca_cli(home));
    if (id == "antigravity") return path_exists(home / ".gemini" / "antigravity");
    if (id == "workbuddy") return path_exists(home / ".workbuddy");
    if (id == "claude") return path_exists(home / ".claude");
    if (id == "codex") return path_exists("/Applications/ChatGPT.app") || path_exists(home / ".codex");
    if (id == "trae")
        return any_path_exists(trae_agent_dirs()) || path_exists(home / ".trae-cn") || path_exists(home / ".trae");
    if (id == "devin") return devin_installed(home, devin_desktop_dirs(), devin_cli_db());
    if (id == "deepseek_harness") return dsh_installed(dsh_home(home));
    if (id == "doubao") return any_path_exists(doubao_data_dirs("Doubao"));
    if (id == "doubao_work") return any_path_exists(doubao_data_dirs("DoubaoWork"));
    return false;
}

}  // namespace mizzlet::ai_monitor
