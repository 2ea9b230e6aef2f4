// How readers tell whether other tools' files exist and whether they changed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace mizzlet::ai_monitor {

// Modified time (ms since the Unix epoch, 0 before 1970) and size: a changed pair is a changed file.
struct FileStamp {
    std::uint64_t modified_ms = 0;
    std::uint64_t size = 0;
    bool operator==(const FileStamp&) const = default;
};

// Symbolic links are followed; any metadata error counts as a missing file.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);
// The latest time and the summed size (saturating) of the paths that have a stamp.
std::optional<FileStamp> files_stamp(std::span<const std::filesystem::path> paths);

bool path_exists(const std::filesystem::path& path);
bool any_path_exists(std::span<const std::filesystem::path> paths);

}  // namespace mizzlet::ai_monitor
