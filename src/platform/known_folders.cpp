#include "platform/known_folders.hpp"

#include <string>
#include <string_view>

#include "common/files.hpp"
#include "common/paths.hpp"

namespace mizzlet::platform {

namespace {

using std::filesystem::path;

// One entry of user-dirs.dirs: KEY="$HOME/sub" or KEY="/absolute".
std::optional<path> user_dir(std::string_view key, const char* fallback) {
    auto base = common::base_folders();
    if (!base) return std::nullopt;
    const path& home = base->home;
    auto text = common::read_file(base->config / "user-dirs.dirs", 1 << 16);
    std::string_view rest = text ? std::string_view(*text) : std::string_view{};
    while (!rest.empty()) {
        auto eol = rest.find('\n');
        std::string_view line = rest.substr(0, eol);
        rest = eol == std::string_view::npos ? std::string_view{} : rest.substr(eol + 1);
        if (!line.starts_with(key) || line.substr(key.size(), 2) != "=\"") continue;
        std::string_view value = line.substr(key.size() + 2);
        auto close = value.rfind('"');
        if (close == std::string_view::npos) continue;
        value = value.substr(0, close);
        if (value.starts_with("$HOME/")) return home / std::string(value.substr(6));
        if (value == "$HOME") return home;
        if (value.starts_with("/")) return path(std::string(value));
    }
    return home / fallback;
}

}  // namespace

std::optional<path> config_home_dir() {
    if (auto base = common::base_folders()) return base->config;
    return std::nullopt;
}

std::optional<path> data_home_dir() {
    if (auto base = common::base_folders()) return base->data;
    return std::nullopt;
}

std::optional<path> desktop_dir() { return user_dir("XDG_DESKTOP_DIR", "Desktop"); }
std::optional<path> downloads_dir() { return user_dir("XDG_DOWNLOAD_DIR", "Downloads"); }

}  // namespace mizzlet::platform
