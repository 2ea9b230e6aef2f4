// This process as the system sees it: its executable and its arguments.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mizzlet::common {

// The running executable's path; nothing when the system does not say.
std::optional<std::filesystem::path> executable_path();

// This process's arguments, argument 0 included, as the system recorded them at start.
std::vector<std::string> process_arguments();

}  // namespace mizzlet::common
