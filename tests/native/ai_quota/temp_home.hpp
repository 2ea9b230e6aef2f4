// A temporary home folder for the quota tests: HOME points at it, USERPROFILE is unset.
#pragma once

#include <filesystem>
#include <string>

#include "support/temp_dir.hpp"

namespace mizzlet::test_support {

struct TempHome {
    TempDir dir;
    ScopedEnv profile{"USERPROFILE", nullptr};
    ScopedEnv home{"HOME", dir.path().c_str()};
    ScopedEnv config{"XDG_CONFIG_HOME", nullptr};
    ScopedEnv appdata{"APPDATA", nullptr};

    const std::filesystem::path& path() const { return dir.path(); }
    std::filesystem::path store() const { return dir.path() / ".config" / "mizzlet" / "ai-quotas.json"; }
    std::filesystem::path lock() const { return dir.path() / ".config" / "mizzlet" / "ai-quotas.lock"; }
};

}  // namespace mizzlet::test_support
