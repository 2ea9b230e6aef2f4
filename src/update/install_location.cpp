#include "update/install_location.hpp"

#include <array>
#include <string_view>
#include <system_error>

#include <unistd.h>

namespace mizzlet::update {

namespace {

// Folders whose contents belong to the system's package manager (or to one of the package
// systems that mount or link programs there), compared folder by folder: "/usr2" is not "/usr".
constexpr std::array<std::string_view, 13> kSystemPrefixes = {
    "/usr",    "/opt",  "/bin", "/sbin",      "/lib",       "/lib32",           "/lib64",
    "/libx32", "/snap", "/app", "/nix/store", "/gnu/store", "/var/lib/flatpak",
};

std::filesystem::path absolute_normal(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return (ec ? path : absolute).lexically_normal();
}

bool under(const std::filesystem::path& path, std::string_view prefix) {
    auto it = path.begin();
    for (const auto& folder : std::filesystem::path(prefix)) {
        if (it == path.end() || *it != folder) return false;
        ++it;
    }
    return true;
}

std::filesystem::path folder_of(const std::filesystem::path& file) {
    const std::filesystem::path folder = absolute_normal(file).parent_path();
    return folder.empty() ? std::filesystem::path("/") : folder;
}

}  // namespace

bool folder_writable(const std::filesystem::path& folder) { return ::access(folder.c_str(), W_OK) == 0; }

InstallLocation classify_install_location(const InstallTarget& target, const WritableFolder& writable) {
    const std::filesystem::path executable = absolute_normal(target.executable);
    for (std::string_view prefix : kSystemPrefixes)
        if (under(executable, prefix)) return InstallLocation::SystemPrefix;
    if (!writable(folder_of(executable))) return InstallLocation::NotWritable;
    for (const auto& companion : target.companions)
        if (!writable(folder_of(companion))) return InstallLocation::NotWritable;
    return InstallLocation::Replaceable;
}

std::optional<std::string> manual_update_reason(const InstallTarget& target, const WritableFolder& writable) {
    const std::string folder = folder_of(target.executable).string();
    switch (classify_install_location(target, writable)) {
        case InstallLocation::Replaceable: return std::nullopt;
        case InstallLocation::SystemPrefix:
            return "Mizzlet 安装在系统目录（" + folder +
                   "），由系统的软件包管理器或管理员维护，无法自动更新，请前往下载页获取新版本";
        case InstallLocation::NotWritable:
            return "当前用户无法写入 Mizzlet 所在目录（" + folder + "），无法自动更新，请前往下载页获取新版本";
    }
    return std::nullopt;
}

}  // namespace mizzlet::update
