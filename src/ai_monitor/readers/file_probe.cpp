#include "ai_monitor/readers/file_probe.hpp"

#include <algorithm>
#include <limits>

#include <sys/stat.h>

namespace mizzlet::ai_monitor {

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    FileStamp stamp;
    if (st.st_mtim.tv_sec >= 0)
        stamp.modified_ms = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 +
                            static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1'000'000;
    stamp.size = static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
    return stamp;
}

std::optional<FileStamp> files_stamp(std::span<const std::filesystem::path> paths) {
    std::optional<FileStamp> total;
    for (const auto& path : paths) {
        auto stamp = file_stamp(path);
        if (!stamp) continue;
        if (!total) {
            total = stamp;
            continue;
        }
        total->modified_ms = std::max(total->modified_ms, stamp->modified_ms);
        constexpr auto max = std::numeric_limits<std::uint64_t>::max();
        total->size = stamp->size > max - total->size ? max : total->size + stamp->size;
    }
    return total;
}

bool path_exists(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool any_path_exists(std::span<const std::filesystem::path> paths) {
    return std::any_of(paths.begin(), paths.end(), [](const auto& p) { return path_exists(p); });
}

}  // namespace mizzlet::ai_monitor
