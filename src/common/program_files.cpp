#include "common/program_files.hpp"

#include <system_error>

namespace mizzlet::common {

std::filesystem::path installed_module_dir() { return MIZZLET_MODULE_DIR; }

std::filesystem::path desktop_module_path(const std::filesystem::path& executable) {
    const std::filesystem::path folder = executable.parent_path();
    const std::filesystem::path beside = folder / kDesktopModuleName;
    std::error_code ec;
    if (std::filesystem::exists(beside, ec)) return beside;
    const std::filesystem::path installed = (folder / installed_module_dir() / kDesktopModuleName).lexically_normal();
    if (std::filesystem::exists(installed, ec)) return installed;
    return beside;
}

std::filesystem::path web_process_module_dir(const std::filesystem::path& executable) {
    return desktop_module_path(executable).parent_path() / MIZZLET_WEB_PROCESS_DIR;
}

}  // namespace mizzlet::common
