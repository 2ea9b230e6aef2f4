#include "autostart/block_reason.hpp"

#include <cstdlib>
#include <vector>

#include "common/text.hpp"

namespace mizzlet::autostart {

const BlockReason kDmgVolume{"dmg_volume", "请先将 Mizzlet 拖入「应用程序」文件夹后再开启开机自启动",
                             "Please drag Mizzlet into the Applications folder before enabling Launch at Login"};
const BlockReason kAppTranslocation{
    "app_translocation",
    "当前正从临时安全隔离路径运行，请先将 Mizzlet 拖入「应用程序」文件夹并重新打开后再开启开机自启动",
    "Mizzlet is running from a temporary Gatekeeper translocation path. Move it to Applications and relaunch first"};
const BlockReason kTempDirectory{
    "temp_directory", "当前正从系统临时目录运行，请先将 Mizzlet 安装或移动到固定目录后再开启开机自启动",
    "Mizzlet is running from a temporary directory. Please install or move it to a permanent folder first"};
const BlockReason kInvalidPath{
    "invalid_path", "无法识别当前应用安装路径，请重新安装 Mizzlet 后再试",
    "Unable to determine the current Mizzlet executable path. Please reinstall and try again"};

namespace {

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::vector<std::string_view> pieces(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/' || path[i] == '\\') {
            if (i > start) out.push_back(path.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

// The form both sides of the temporary-folder comparison take: no long-path prefix,
// backslashes only, ASCII lower case.
std::string comparable(std::string_view path) {
    constexpr std::string_view kLongPrefix = "\\\\?\\";
    if (path.starts_with(kLongPrefix)) path.remove_prefix(kLongPrefix.size());
    std::string out = lower_ascii(path);
    for (char& c : out)
        if (c == '/') c = '\\';
    return out;
}

bool starts_with_dir(std::string_view path, std::string_view dir) {
    return path == dir || (path.starts_with(dir) && path[dir.size()] == '/');
}

}  // namespace

bool is_temp_directory_path(std::string_view path) {
    auto parts = pieces(path);
    if (parts.size() >= 2) parts.pop_back();  // the file name itself is never tested
    for (auto part : parts) {
        const std::string p = lower_ascii(part);
        if (p == "temp" || p == "tmp") return true;
    }
    return false;
}

std::optional<BlockReason> path_block_reason(std::string_view raw, std::string_view temp_folder) {
    const std::string lossy = common::to_utf8_lossy(raw);
    const std::string_view path = common::trim_unicode(lossy);
    if (path.empty()) return kInvalidPath;
    for (auto part : pieces(path))
        if (lower_ascii(part) == "apptranslocation") return kAppTranslocation;
    std::string slashed = lower_ascii(path);
    for (char& c : slashed)
        if (c == '\\') c = '/';
    if (starts_with_dir(slashed, "/volumes") || starts_with_dir(slashed, "/private/volumes")) return kDmgVolume;
    if (is_temp_directory_path(path)) return kTempDirectory;
    std::string folder = comparable(temp_folder);
    while (!folder.empty() && folder.back() == '\\') folder.pop_back();
    if (folder.empty()) return std::nullopt;
    const std::string text = comparable(path);
    if (text == folder || (text.starts_with(folder) && text[folder.size()] == '\\')) return kTempDirectory;
    return std::nullopt;
}

std::string system_temp_folder() {
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

std::optional<BlockReason> autostart_block_reason(const std::optional<std::filesystem::path>& executable,
                                                  std::string_view temp_folder) {
    if (!executable) return kInvalidPath;
    if (auto reason = path_block_reason(executable->native(), temp_folder)) return reason;
    std::error_code ec;
    auto canonical = std::filesystem::canonical(*executable, ec);
    if (!ec && canonical != *executable) return path_block_reason(canonical.native(), temp_folder);
    return std::nullopt;
}

}  // namespace mizzlet::autostart
