// A bounded walk through a folder of other tools' logs. Folder links are followed (users move
// their logs to another disk), but a link into a system tree or back to a folder the walk has
// already listed is not, and the walk lists a bounded number of entries in all, so a link to
// the process file system or a loop costs a scan nothing.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>

namespace mizzlet::common {

struct TreeWalkBounds {
    std::size_t max_depth = 1;         // levels below the root: 1 lists the root's own entries
    std::size_t max_entries = 20'000;  // entries listed in all, across the whole walk
};

// Calls on_entry for each entry that is not a folder, at levels 1 to max_depth below root.
// False when the entry bound cut the walk short.
bool walk_tree(const std::filesystem::path& root, const TreeWalkBounds& bounds,
               const std::function<void(const std::filesystem::directory_entry&)>& on_entry);

// Whether a resolved path is, or lies in, a tree of the system's own (/proc, /sys, /dev, …).
bool in_system_tree(const std::filesystem::path& resolved);

}  // namespace mizzlet::common
