#include "common/tree_walk.hpp"

#include <sys/stat.h>

#include <array>
#include <set>
#include <string_view>
#include <utility>

#include "common/files.hpp"

namespace mizzlet::common {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 14> kSystemTrees = {"/proc", "/sys",  "/dev",     "/run",    "/boot",
                                                           "/etc",  "/usr",  "/lib",     "/lib64",  "/bin",
                                                           "/sbin", "/snap", "/var/lib", "/var/run"};

class Walk {
public:
    Walk(const TreeWalkBounds& bounds, const std::function<void(const fs::directory_entry&)>& on_entry)
        : bounds_(bounds), on_entry_(on_entry) {}

    bool run(const fs::path& root) {
        if (!first_visit(root)) return true;
        list(root, bounds_.max_depth);
        return !cut_;
    }

private:
    // Each folder is listed once: a second way to it is a loop or a duplicate.
    bool first_visit(const fs::path& folder) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0) return false;
        return seen_.insert(file_id(st)).second;
    }

    bool may_enter(const fs::directory_entry& entry) {
        std::error_code ec;
        if (entry.is_symlink(ec)) {
            const fs::path target = fs::canonical(entry.path(), ec);
            if (ec || in_system_tree(target)) return false;
        }
        return first_visit(entry.path());
    }

    void list(const fs::path& folder, std::size_t depth) {
        if (depth == 0 || cut_) return;
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        if (ec) return;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) return;
            if (++listed_ > bounds_.max_entries) {
                cut_ = true;
                return;
            }
            std::error_code type_ec;
            if (it->is_directory(type_ec)) {  // the listing knows the type; links are resolved
                if (depth > 1 && may_enter(*it)) list(it->path(), depth - 1);
                continue;
            }
            on_entry_(*it);
        }
    }

    const TreeWalkBounds& bounds_;
    const std::function<void(const fs::directory_entry&)>& on_entry_;
    std::set<FileId> seen_;
    std::size_t listed_ = 0;
    bool cut_ = false;
};

}  // namespace

bool in_system_tree(const fs::path& resolved) {
    const std::string& text = resolved.native();
    if (text == "/") return true;
    for (std::string_view tree : kSystemTrees)
        if (text.starts_with(tree) && (text.size() == tree.size() || text[tree.size()] == '/')) return true;
    return false;
}

bool walk_tree(const fs::path& root, const TreeWalkBounds& bounds,
               const std::function<void(const fs::directory_entry&)>& on_entry) {
    return Walk(bounds, on_entry).run(root);
}

}  // namespace mizzlet::common
