// Drives one tool reader the way the scan does, with a clock the test chooses: the first call
// is the unprimed scan, later calls are primed; the dismissal time is the test's to set.
// The home and the known folders (the XDG config and data homes, the places of APPDATA and
// LOCALAPPDATA) point into a temporary root, so nothing of this machine is seen.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "ai_monitor/readers/tool_reader.hpp"
#include "support/temp_dir.hpp"

namespace mizzlet::ai_monitor_test {

inline constexpr std::uint64_t kBase = 1'700'000'000'000;

struct ReaderHome {
    test_support::TempDir root;
    test_support::ScopedEnv home_env{"HOME", (root / "home").c_str()};
    test_support::ScopedEnv config{"XDG_CONFIG_HOME", (root / "xdg-config").c_str()};
    test_support::ScopedEnv data{"XDG_DATA_HOME", (root / "xdg-data").c_str()};
    test_support::ScopedEnv dsh{"DSH_HOME", nullptr};
    test_support::ScopedEnv codex{"CODEX_HOME", nullptr};
    test_support::ScopedEnv claude{"CLAUDE_CONFIG_DIR", nullptr};

    std::filesystem::path home() const { return root / "home"; }
    std::filesystem::path config_home() const { return root / "xdg-config"; }
    std::filesystem::path data_home() const { return root / "xdg-data"; }
};

template <typename Cache, ai_monitor::AiToolStatus (*Read)(const ai_monitor::ScanContext&, Cache&)>
struct ReaderDriver {
    std::filesystem::path home;
    Cache cache{};
    std::uint64_t dismissed_at = 0;
    bool primed = false;
    std::set<std::string> disabled{};
    std::map<std::string, std::string> previous{};

    ai_monitor::AiToolStatus scan(std::uint64_t now) {
        ai_monitor::ScanContext context{home, now, dismissed_at, primed, disabled, previous};
        auto status = Read(context, cache);
        primed = true;
        return status;
    }
};

// The three members a reading is judged by, each failure naming the case.
inline void expect_status(const ai_monitor::AiToolStatus& status, std::string_view state, std::string_view detail,
                          std::uint64_t updated_at, std::string_view what) {
    EXPECT_EQ(status.state, state) << what;
    EXPECT_EQ(status.detail, detail) << what;
    EXPECT_EQ(status.updated_at, updated_at) << what;
}

}  // namespace mizzlet::ai_monitor_test
