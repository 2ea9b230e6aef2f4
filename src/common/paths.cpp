#include "common/paths.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace mizzlet::common {

namespace fs = std::filesystem;

namespace {

// A variable naming a folder: absolute, or it names nothing.
std::optional<fs::path> absolute_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value != '/') return std::nullopt;
    return fs::path(value);
}

std::optional<fs::path> user_database_home() {
    const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 4096);
    passwd entry{};
    passwd* found = nullptr;
    int failed;
    while ((failed = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (std::size_t(1) << 20))
        buffer.resize(buffer.size() * 2);
    if (failed != 0 || found == nullptr || found->pw_dir == nullptr || *found->pw_dir != '/') return std::nullopt;
    return fs::path(found->pw_dir);
}

// Paths compared as folders: lexically normal, without a trailing separator.
fs::path folder_form(const fs::path& p) {
    fs::path normal = p.lexically_normal();
    if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path())
        normal = normal.parent_path();
    return normal;
}

}  // namespace

std::optional<fs::path> home_dir() {
    if (std::getenv("HOME") == nullptr) return user_database_home();
    return absolute_variable("HOME");
}

bool is_own_home(const fs::path& home) {
    auto own = home_dir();
    return own && !home.empty() && folder_form(*own) == folder_form(home);
}

BaseFolders base_folders(const fs::path& home) {
    const bool own_home = is_own_home(home);
    auto place = [&](const char* variable, const char* below_home) {
        if (own_home)
            if (auto set = absolute_variable(variable)) return *set;
        return home / below_home;
    };
    return {home, place("XDG_CONFIG_HOME", ".config"), place("XDG_DATA_HOME", ".local/share"),
            place("XDG_CACHE_HOME", ".cache")};
}

std::optional<BaseFolders> base_folders() {
    auto home = home_dir();
    if (!home) return std::nullopt;
    return base_folders(*home);
}

std::optional<fs::path> runtime_dir() { return absolute_variable("XDG_RUNTIME_DIR"); }

fs::path config_dir(const BaseFolders& base) { return base.config / kConfigFolderName; }
fs::path quota_store_file(const BaseFolders& base) { return config_dir(base) / "ai-quotas.json"; }
fs::path quota_lock_file(const BaseFolders& base) { return config_dir(base) / "ai-quotas.lock"; }
fs::path kelo_widget_prefs_file(const BaseFolders& base) { return config_dir(base) / "kelo-widget.json"; }
fs::path bridge_folder(const BaseFolders& base) { return config_dir(base) / "bridge"; }

std::vector<fs::path> status_override_files(const BaseFolders& base) {
    // Tools that report to us name the file below ~/.config whatever XDG_CONFIG_HOME says:
    // with a config home elsewhere, that place is looked at after ours.
    std::vector<fs::path> files;
    for (const fs::path& config : {base.config, base.home / ".config"})
        for (const char* folder : {kConfigFolderName, "tovrin"}) {
            fs::path file = config / folder / "ai-status.json";
            if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(std::move(file));
        }
    return files;
}

fs::path old_kelo_widget_prefs_file(const BaseFolders& base) { return base.home / ".mizzlet" / "kelo-widget.json"; }

fs::path autostart_dir(const BaseFolders& base) { return base.config / "autostart"; }

fs::path app_data_dir(const BaseFolders& base) { return base.data / kAppFolderName; }
fs::path app_cache_dir(const BaseFolders& base) { return base.cache / kAppFolderName; }

fs::path cursor_themes_dir(const BaseFolders& base) { return base.data / "icons"; }
fs::path old_cursor_themes_dir(const BaseFolders& base) { return base.home / ".icons"; }

std::expected<fs::path, std::string> bridge_dir() {
    auto base = base_folders();
    if (!base) return std::unexpected(std::string("user profile unavailable"));
    return bridge_folder(*base);
}

std::optional<fs::path> instance_dir() {
    if (auto runtime = runtime_dir()) return *runtime / kAppFolderName;
    if (auto base = base_folders()) return app_data_dir(*base);
    return std::nullopt;
}

}  // namespace mizzlet::common
