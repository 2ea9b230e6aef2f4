// The quota tests' temporary home, with the places of the store and its lock below it.
#pragma once

#include <filesystem>

#include "support/temp_dir.hpp"

namespace mizzlet::test_support {

struct QuotaHome : TempHome {
    std::filesystem::path store() const { return path() / ".config" / "mizzlet" / "ai-quotas.json"; }
    std::filesystem::path lock() const { return path() / ".config" / "mizzlet" / "ai-quotas.lock"; }
};

}  // namespace mizzlet::test_support
