// Whether the updater may put a new version in place of the running one. A program under a
// system prefix was put there by a package manager or an administrator: replacing it behind
// their back leaves their records wrong (and the next upgrade of theirs undoes it), and a folder
// the user cannot write cannot take the new files anyway. Such an installation is updated by
// hand, from the download page.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "update/package.hpp"

namespace mizzlet::update {

enum class InstallLocation {
    Replaceable,   // the user's own folder: the updater replaces the files itself
    SystemPrefix,  // /usr (and /usr/local), /opt, /bin, /lib..., /snap, /nix/store, ...
    NotWritable,   // elsewhere, but a folder the user cannot write
};

using WritableFolder = std::function<bool(const std::filesystem::path& folder)>;

// access(folder, W_OK): what this user may do there.
bool folder_writable(const std::filesystem::path& folder);

// The executable's place decides first; then every folder a file of the target goes to must be
// writable.
InstallLocation classify_install_location(const InstallTarget& target,
                                          const WritableFolder& writable = folder_writable);

// What the user reads when the updater leaves this installation alone; nothing when it may
// replace it.
std::optional<std::string> manual_update_reason(const InstallTarget& target,
                                                const WritableFolder& writable = folder_writable);

}  // namespace mizzlet::update
