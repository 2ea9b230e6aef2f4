// Why start at login may not be switched on: the program runs from a place that will not last
// (a temporary folder, a removable disk or mounted image, no path at all), or the entry has
// nowhere to go (the autostart folder cannot be written). Only switching on is checked;
// switching off is allowed from anywhere.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mizzlet::autostart {

struct BlockReason {
    std::string_view code;        // "removable_media", "autostart_unwritable", "temp_directory", "invalid_path"
    std::string_view message;     // Chinese
    std::string_view message_en;  // English

    bool operator==(const BlockReason& other) const { return code == other.code; }
};

extern const BlockReason kRemovableMedia;
extern const BlockReason kAutostartUnwritable;
extern const BlockReason kTempDirectory;
extern const BlockReason kInvalidPath;

// The reason one path text gives, compared with the temporary folder `temp_folder` (empty:
// nothing to compare with). Text that is not UTF-8 is read with replacement characters.
//   invalid_path     empty, or not absolute
//   removable_media  under /media or /run/media, where removable disks and opened disk images
//                    are mounted
//   temp_directory   under `temp_folder`, /tmp, /var/tmp or /dev/shm, which the system may
//                    empty; a folder of the user's that happens to be called tmp is no reason
std::optional<BlockReason> path_block_reason(std::string_view path, std::string_view temp_folder);

// TMPDIR when set and not empty, else "/tmp".
std::string system_temp_folder();

// Whether a file can be made in `folder`: it is a folder this process may write, or it is
// missing and the nearest folder above it that exists may be written (it can be created).
bool folder_can_take_files(const std::filesystem::path& folder);

// For the running program: invalid_path without a path; else the path's reason, else that of
// its canonical form when it differs; else autostart_unwritable when `autostart_folder` is
// given and cannot take the entry.
std::optional<BlockReason> autostart_block_reason(const std::optional<std::filesystem::path>& executable,
                                                  std::string_view temp_folder,
                                                  const std::optional<std::filesystem::path>& autostart_folder);

}  // namespace mizzlet::autostart
