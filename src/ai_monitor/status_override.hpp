// The status override file "ai-status.json": any program can report a tool's state by writing
// it; each scan merges it into the list. Only read, never written.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai_monitor/readers/file_probe.hpp"
#include "ai_monitor/tool_status.hpp"

namespace mizzlet::ai_monitor {

struct CustomOverrideEntry {
    std::string id;
    std::optional<std::string> name;
    std::string state;
    std::string detail;
    std::uint64_t updated_at = 0;  // 0: the file's modification time
    bool operator==(const CustomOverrideEntry&) const = default;
};

struct OverrideCache {
    FileStamp stamp;                           // the stamp at which the file was last read
    std::uint64_t seen_at = 0;                 // when that stamp was first seen
    std::vector<CustomOverrideEntry> entries;  // from the last successful parse
};

inline constexpr std::uint64_t kOverrideAttentionMaxAgeMs = 35'000;
inline constexpr std::uint64_t kOverrideWorkingMaxAgeMs = 90'000;

// <config home>/mizzlet/ai-status.json, then <config home>/tovrin/ai-status.json, the config home
// being XDG_CONFIG_HOME, else <home>/.config (common::status_override_files).
std::vector<std::filesystem::path> override_file_locations(const std::filesystem::path& home);

// A top-level array of objects (or of [id, name|null, state, detail?, updated_at?] arrays).
std::expected<std::vector<CustomOverrideEntry>, std::string> parse_override_file(std::string_view text);

// Merges the file into the list: entries for listed ids override, new "working"/"attention"
// ids are appended, stale or dismissed reports are skipped.
void apply_status_overrides(StatusList& list, const std::filesystem::path& home, std::uint64_t now,
                            OverrideCache& cache, const std::map<std::string, std::uint64_t>& dismissals);

}  // namespace mizzlet::ai_monitor
