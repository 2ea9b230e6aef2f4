#include "platform/known_folders.hpp"

#include <cstdlib>
#include <string>
#include <string_view>

#include "common/files.hpp"
#include "common/paths.hpp"

namespace mizzlet::platform {

namespace {

using std::filesystem::path;

std::optional<path> env_path(const char* name) {
    const char* value = std::getenv(name);
    // XDG: a relative value is invalid and must be ignored.
    if (value == nullptr || *value == '\0') return std::nullopt;
    path p(value);
    if (!p.is_absolute()) return std::nullopt;
    return p;
}

std::optional<path> under_home(const char* relative) {
    auto home = common::home_dir();
    if (!home) return std::nullopt;
    return *home / relative;
}

// One entry of user-dirs.dirs: KEY="$HOME/sub" or KEY="/absolute".
std::optional<path> user_dir(std::string_view key, const char* fallback) {
    auto home = common::home_dir();
    auto config = xdg_config_home();
    if (home && config) {
        auto text = common::read_file(*config / "user-dirs.dirs", 1 << 16);
        if (text) {
            std::string_view rest = *text;
            while (!rest.empty()) {
                auto eol = rest.find('\n');
                std::string_view line = rest.substr(0, eol);
                rest = eol == std::string_view::npos ? std::string_view{} : rest.substr(eol + 1);
                if (!line.starts_with(key) || line.substr(key.size(), 2) != "=\"") continue;
                std::string_view value = line.substr(key.size() + 2);
                auto close = value.rfind('"');
                if (close == std::string_view::npos) continue;
                value = value.substr(0, close);
                if (value.starts_with("$HOME/")) return *home / std::string(value.substr(6));
                if (value == "$HOME") return *home;
                if (value.starts_with("/")) return path(std::string(value));
            }
        }
    }
    return under_home(fallback);
}

}  // namespace

std::optional<path> xdg_config_home() {
    if (auto p = env_path("XDG_CONFIG_HOME")) return p;
    return under_home(".config");
}

std::optional<path> xdg_data_home() {
    if (auto p = env_path("XDG_DATA_HOME")) return p;
    return under_home(".local/share");
}

std::optional<path> roaming_app_data_dir() {
    if (auto p = env_path("APPDATA")) return p;
    return xdg_config_home();
}

std::optional<path> local_app_data_dir() {
    if (auto p = env_path("LOCALAPPDATA")) return p;
    return xdg_data_home();
}

std::optional<path> desktop_dir() { return user_dir("XDG_DESKTOP_DIR", "Desktop"); }
std::optional<path> downloads_dir() { return user_dir("XDG_DOWNLOAD_DIR", "Downloads"); }

}  // namespace mizzlet::platform
