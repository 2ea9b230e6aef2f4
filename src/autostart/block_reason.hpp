// Why start at login may not be switched on: the program runs from a place that will not last.
// Only switching on is checked; switching off is allowed from anywhere.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mizzlet::autostart {

struct BlockReason {
    std::string_view code;        // "dmg_volume", "app_translocation", "temp_directory", "invalid_path"
    std::string_view message;     // Chinese
    std::string_view message_en;  // English

    bool operator==(const BlockReason& other) const { return code == other.code; }
};

extern const BlockReason kDmgVolume;
extern const BlockReason kAppTranslocation;
extern const BlockReason kTempDirectory;
extern const BlockReason kInvalidPath;

// True when a folder above the last piece (or the only piece) is "temp" or "tmp", any ASCII case.
bool is_temp_directory_path(std::string_view path);

// The reason one path text gives, compared with the temporary folder `temp_folder` (empty:
// nothing to compare with). Text that is not UTF-8 is read with replacement characters.
std::optional<BlockReason> path_block_reason(std::string_view path, std::string_view temp_folder);

// TMPDIR when set and not empty, else "/tmp".
std::string system_temp_folder();

// For the running program: invalid_path without a path; else the path's reason, else that of
// its canonical form when it differs.
std::optional<BlockReason> autostart_block_reason(const std::optional<std::filesystem::path>& executable,
                                                  std::string_view temp_folder);

}  // namespace mizzlet::autostart
