// Putting a verified package in place of the program. A package is the executable itself, or a
// zip archive with the program's files at its top level. Every file goes to a staging file
// beside the one it replaces (the module may live elsewhere than the executable), is made executable and renamed over
// it, the executable last, so each file is the old one or the new one, never a torn one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace mizzlet::update {

struct InstallTarget {
    std::filesystem::path executable;  // the program, replaced by every installation
    // Files of the program that an archive may bring too, found in it by their file names.
    std::vector<std::filesystem::path> companions;
    std::uint64_t max_file_bytes = 0;  // a larger file in the package is refused
};

common::Result<void> install_package(const std::filesystem::path& package, const InstallTarget& target);

}  // namespace mizzlet::update
