// Runs Orca's command-line tool and takes what it prints, so that a slow, hanging or chatty
// tool never stalls the monitor for long: an argument vector (no shell), no input, none of the
// variables that tie a process to an Orca session, output read on a thread of its own and
// capped, the whole run cut off after 2.5 s.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/time.hpp"

namespace mizzlet::ai_monitor {

inline constexpr std::chrono::milliseconds kOrcaCliDeadline{2500};
inline constexpr std::chrono::milliseconds kOrcaCliPoll{25};
inline constexpr std::chrono::milliseconds kOrcaCliOutputWait{250};  // after a clean exit
inline constexpr std::size_t kOrcaCliMaxOutput = std::size_t(2) << 20;

// Removed from the child's environment; the rest is inherited.
inline constexpr std::string_view kOrcaSessionVariables[] = {
    "ORCA_AGENT_SESSION_ID", "ORCA_TERMINAL_HANDLE", "ORCA_STRUCTURED_SESSION", "ORCA_AGENT_SESSION_SPAWN_TOKEN"};

// The clock the deadline is measured on and the pause between two looks at the child.
// Empty: the steady clock and a real sleep. Tests drive both.
struct OrcaCliClock {
    common::ClockMs now;
    std::function<void(std::chrono::milliseconds)> pause;
};

// The tool's standard output when it exited with code 0 in time and printed valid UTF-8 of at
// most 2 MiB; nothing otherwise (it could not start, failed, overstayed and was killed with
// its process group, or printed too much or not text). Blocks at most the deadline plus the
// output wait.
std::optional<std::string> run_orca_cli(const std::filesystem::path& tool, std::span<const std::string> args,
                                        const OrcaCliClock& clock = {});

}  // namespace mizzlet::ai_monitor
