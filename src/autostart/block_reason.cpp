#include "autostart/block_reason.hpp"

#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "common/text.hpp"

namespace mizzlet::autostart {

const BlockReason kRemovableMedia{
    "removable_media", "当前正从可移动磁盘或挂载的镜像运行，请先将 Mizzlet 安装到固定目录后再开启开机自启动",
    "Mizzlet is running from removable media or a mounted image. Please install it to a permanent folder first"};
const BlockReason kAutostartUnwritable{
    "autostart_unwritable", "无法写入开机自启动目录（~/.config/autostart），请检查该目录的权限后再试",
    "The autostart folder (~/.config/autostart) cannot be written. Please check its permissions and try again"};
const BlockReason kTempDirectory{
    "temp_directory", "当前正从系统临时目录运行，请先将 Mizzlet 安装或移动到固定目录后再开启开机自启动",
    "Mizzlet is running from a temporary directory. Please install or move it to a permanent folder first"};
const BlockReason kInvalidPath{
    "invalid_path", "无法识别当前应用安装路径，请重新安装 Mizzlet 后再试",
    "Unable to determine the current Mizzlet executable path. Please reinstall and try again"};

namespace {

std::vector<std::string_view> pieces(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (i > start) out.push_back(path.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

// The path without repeated or trailing slashes, so that folders compare piece by piece.
std::string joined(std::string_view path) {
    std::string out;
    for (auto part : pieces(path)) {
        out += '/';
        out += part;
    }
    return out;
}

bool is_within(std::string_view path, std::string_view dir) {
    return path == dir || (path.starts_with(dir) && path[dir.size()] == '/');
}

}  // namespace

std::optional<BlockReason> path_block_reason(std::string_view raw, std::string_view temp_folder) {
    const std::string lossy = common::to_utf8_lossy(raw);
    const std::string_view path = common::trim_unicode(lossy);
    if (!path.starts_with('/')) return kInvalidPath;
    const std::string text = joined(path);
    if (is_within(text, "/media") || is_within(text, "/run/media")) return kRemovableMedia;
    const std::string folder = joined(temp_folder);
    for (std::string_view temp : std::initializer_list<std::string_view>{"/tmp", "/var/tmp", "/dev/shm", folder})
        if (!temp.empty() && is_within(text, temp)) return kTempDirectory;
    return std::nullopt;
}

std::string system_temp_folder() {
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

bool folder_can_take_files(const std::filesystem::path& folder) {
    std::error_code ec;
    for (auto at = folder; !at.empty(); at = at.parent_path()) {
        const auto status = std::filesystem::status(at, ec);
        if (status.type() == std::filesystem::file_type::not_found) {
            if (at == at.parent_path()) return false;
            continue;
        }
        return status.type() == std::filesystem::file_type::directory && ::access(at.c_str(), W_OK | X_OK) == 0;
    }
    return false;
}

std::optional<BlockReason> autostart_block_reason(const std::optional<std::filesystem::path>& executable,
                                                  std::string_view temp_folder,
                                                  const std::optional<std::filesystem::path>& autostart_folder) {
    if (!executable) return kInvalidPath;
    if (auto reason = path_block_reason(executable->native(), temp_folder)) return reason;
    std::error_code ec;
    auto canonical = std::filesystem::canonical(*executable, ec);
    if (!ec && canonical != *executable)
        if (auto reason = path_block_reason(canonical.native(), temp_folder)) return reason;
    if (autostart_folder && !folder_can_take_files(*autostart_folder)) return kAutostartUnwritable;
    return std::nullopt;
}

}  // namespace mizzlet::autostart
