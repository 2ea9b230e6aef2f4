#include "ai_monitor/readers/tool_paths.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include <unistd.h>

#include "ai_monitor/readers/file_probe.hpp"
#include "ai_monitor/tool_profiles.hpp"
#include "common/paths.hpp"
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

void push_unique(std::vector<fs::path>& list, fs::path path) {
    if (std::find(list.begin(), list.end(), path) == list.end()) list.push_back(std::move(path));
}

bool holds_any(const fs::path& dir, std::initializer_list<const char*> names) {
    return std::ranges::any_of(names, [&](const char* name) { return path_exists(dir / name); });
}

// What a tool's own home variable says for `home`: nothing when it does not count (unset,
// empty, or another user's home); else the folder it names, an empty path for a relative one.
std::optional<fs::path> tool_home_variable(const fs::path& home, const char* name) {
    if (!common::is_own_home(home)) return std::nullopt;
    auto value = env_folder(name);
    if (!value) return std::nullopt;
    return value->is_absolute() ? *value : fs::path();
}

bool readable_folder(const fs::path& dir) {
    std::error_code ec;
    return !dir.empty() && fs::is_directory(dir, ec) && ::access(dir.c_str(), R_OK | X_OK) == 0;
}

std::optional<fs::path> folder_if_readable(fs::path dir) {
    if (!readable_folder(dir)) return std::nullopt;
    return dir;
}

}  // namespace

std::vector<fs::path> orca_install_folders(const fs::path& home) {
    const fs::path app("Orca");
    return {common::base_folders(home).data / app, "/opt" / app, "/usr/lib" / app, "/usr/share" / app};
}

bool lies_inside(const fs::path& path, const std::vector<fs::path>& folders) {
    std::error_code ec;
    const fs::path real = fs::canonical(path, ec);
    if (ec) return false;
    for (const auto& folder : folders) {
        const fs::path base = fs::canonical(folder, ec);
        if (ec) continue;
        if (std::mismatch(base.begin(), base.end(), real.begin(), real.end()).first == base.end()) return true;
    }
    return false;
}

bool holds_screen_reader_settings(const fs::path& dir) {
    return holds_any(dir, {"user-settings.conf", "user-settings.py", "orca-scripts", "orca-customizations.py"});
}

std::vector<fs::path> orca_data_dirs(const fs::path& home) {
    std::vector<fs::path> dirs;
    for (fs::path dir : {common::base_folders(home).config / kOrca.app_folder(), home / kOrca.home_folder()})
        if (!holds_screen_reader_settings(dir)) push_unique(dirs, std::move(dir));
    return dirs;
}

std::optional<fs::path> find_orca_cli(const fs::path& home) { return find_orca_cli(orca_install_folders(home)); }

std::expected<std::optional<fs::path>, std::string> orca_cli_command_setting() {
    auto command = env_folder("ORCA_CLI_COMMAND");
    if (command && command->is_relative())
        return std::unexpected(fmt::format(
            "ORCA_CLI_COMMAND must be an absolute path; \"{}\" is not one and is not used", command->string()));
    return command;
}

std::optional<fs::path> find_orca_cli(const std::vector<fs::path>& install_folders) {
    auto setting = orca_cli_command_setting();
    if (!setting) {
        // The monitor looks for the command at every scan: said again only for another value.
        static std::mutex mutex;
        static auto* said = new std::string;  // never destroyed: the monitor loop may scan at exit
        std::lock_guard lock(mutex);
        if (std::exchange(*said, setting.error()) != setting.error())
            std::fprintf(stderr, "[mizzlet] %s\n", setting.error().c_str());
    } else if (*setting && is_file(**setting)) {
        return *setting;
    }
    std::vector<fs::path> bins;
    for (const auto& folder : install_folders) {
        bins.push_back(folder / "resources" / "bin");
        if (is_file(bins.back() / "orca")) return bins.back() / "orca";
    }
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "";
    while (!rest.empty()) {
        auto sep = rest.find(':');
        std::string_view dir = rest.substr(0, sep);
        rest = sep == std::string_view::npos ? std::string_view{} : rest.substr(sep + 1);
        // An empty entry would mean the working folder: never look there.
        if (dir.empty()) continue;
        const fs::path candidate = fs::path(std::string(dir)) / "orca";
        if (is_file(candidate) && lies_inside(candidate, bins)) return candidate;
    }
    return std::nullopt;
}

bool orca_installed(const std::vector<fs::path>& dirs, const std::optional<fs::path>& cli) {
    return cli.has_value() || any_path_exists(dirs);
}

std::optional<fs::path> codex_home(const fs::path& home) {
    return folder_if_readable(tool_home_variable(home, "CODEX_HOME").value_or(home / kCodex.home_folder()));
}

std::vector<fs::path> claude_homes(const fs::path& home) {
    std::vector<fs::path> homes;
    if (auto set = tool_home_variable(home, "CLAUDE_CONFIG_DIR")) {
        homes.push_back(*set);
    } else {
        fs::path config = common::base_folders(home).config / kClaude.app_folder();
        if (holds_any(config, {"projects", ".credentials.json"})) homes.push_back(std::move(config));
        homes.push_back(home / kClaude.home_folder());
    }
    std::erase_if(homes, [](const fs::path& dir) { return !readable_folder(dir); });
    return homes;
}

std::optional<fs::path> claude_account_file(const fs::path& home) {
    const fs::path name(".claude.json");
    if (auto set = tool_home_variable(home, "CLAUDE_CONFIG_DIR")) {
        if (set->empty()) return std::nullopt;
        return *set / name;
    }
    return home / name;
}

std::vector<fs::path> trae_agent_dirs() {
    auto config = platform::config_home_dir();
    if (!config) return {};
    std::vector<fs::path> dirs;
    for (std::string_view edition : kTrae.app_folders) dirs.push_back(*config / edition / "ModularData" / "ai-agent");
    return dirs;
}

std::vector<fs::path> devin_desktop_dirs() {
    std::vector<fs::path> dirs;
    const fs::path messages = fs::path(kDevin.app_folder()) / "User" / "acp-messages";
    if (auto config = platform::config_home_dir()) dirs.push_back(*config / messages);
    if (auto data = platform::data_home_dir()) dirs.push_back(*data / messages);
    return dirs;
}

std::optional<fs::path> devin_cli_db() {
    for (auto folder : {platform::data_home_dir(), platform::config_home_dir()}) {
        if (!folder) continue;
        auto db = *folder / kDevin.app_folders[1] / "cli" / "sessions.db";
        if (path_exists(db)) return db;
    }
    return std::nullopt;
}

bool devin_installed(const fs::path& home, const std::vector<fs::path>& desktop_dirs,
                     const std::optional<fs::path>& cli_db) {
    if (any_path_exists(desktop_dirs) || cli_db || path_exists(home / kDevin.home_folder())) return true;
    auto config = platform::config_home_dir();
    return config && path_exists(*config / kDevin.app_folder());
}

fs::path dsh_home(const fs::path& home) {
    if (auto custom = env_folder("DSH_HOME")) return *custom;
    return home / kDsh.home_folder();
}

bool holds_dsh_config(const fs::path& dir) { return holds_any(dir, {"dsh.conf", "machines.list", "group"}); }

bool dsh_installed(const fs::path& dsh_home) {
    if (path_exists(dsh_home) && !holds_dsh_config(dsh_home)) return true;
    for (auto folder : {platform::data_home_dir(), platform::config_home_dir()})
        if (folder && path_exists(*folder / kDsh.app_folder())) return true;
    return false;
}

std::vector<fs::path> doubao_data_dirs(std::string_view folder_name) {
    std::vector<fs::path> dirs;
    const std::string name(folder_name);
    if (auto data = platform::data_home_dir()) dirs.push_back(*data / name);
    if (auto config = platform::config_home_dir()) dirs.push_back(*config / name);
    return dirs;
}

bool tool_installed(const fs::path& home, std::string_view id) {
    if (id == kOrca.id) return orca_installed(orca_data_dirs(home), find_orca_cli(home));
    if (id == kAntigravity.id) return path_exists(home / kAntigravity.home_folder());
    if (id == kWorkBuddy.id) return path_exists(home / kWorkBuddy.home_folder());
    if (id == kClaude.id) return !claude_homes(home).empty();
    if (id == kCodex.id) return codex_home(home).has_value();
    if (id == kTrae.id)
        return any_path_exists(trae_agent_dirs()) || path_exists(home / kTrae.home_folders[0]) ||
               path_exists(home / kTrae.home_folders[1]);
    if (id == kDevin.id) return devin_installed(home, devin_desktop_dirs(), devin_cli_db());
    if (id == kDsh.id) return dsh_installed(dsh_home(home));
    if (id == kDoubao.id) return any_path_exists(doubao_data_dirs(kDoubao.app_folder()));
    if (id == kDoubaoWork.id) return any_path_exists(doubao_data_dirs(kDoubaoWork.app_folder()));
    return false;
}

}  // namespace mizzlet::ai_monitor
