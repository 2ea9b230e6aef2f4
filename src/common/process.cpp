#include "common/process.hpp"

#include <string_view>

#include "common/files.hpp"

namespace mizzlet::common {

std::optional<std::filesystem::path> executable_path() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || path.empty()) return std::nullopt;
    // Once an update has been renamed over the running file, the kernel names the old inode
    // "<path> (deleted)"; the program to start again is the new file at the original path.
    constexpr std::string_view deleted_suffix = " (deleted)";
    auto text = path.native();
    if (text.ends_with(deleted_suffix)) {
        text.resize(text.size() - deleted_suffix.size());
        path = std::move(text);
    }
    return path;
}

std::vector<std::string> process_arguments() {
    std::vector<std::string> args;
    auto cmdline = read_file("/proc/self/cmdline", 1 << 20);
    if (!cmdline) return args;
    // NUL-separated, with a NUL after the last argument.
    std::string_view rest = *cmdline;
    while (!rest.empty()) {
        auto nul = rest.find('\0');
        args.emplace_back(rest.substr(0, nul));
        if (nul == std::string_view::npos) break;
        rest.remove_prefix(nul + 1);
    }
    return args;
}

}  // namespace mizzlet::common
