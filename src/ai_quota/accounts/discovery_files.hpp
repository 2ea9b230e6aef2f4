// What the account readers share to look into other tools' folders, files and databases
// without ever changing them. None of these fails: every fault gives the "nothing" result.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mizzlet::ai_quota {

// Where a tool keeps its per-user data: <config>/<relative> when it exists, with <config> the XDG
// config home of `home` (XDG_CONFIG_HOME for the user's own home, else <home>/.config).
// `relative` may hold "/" between its parts.
std::optional<std::filesystem::path> app_data_dir(const std::filesystem::path& home, std::string_view relative);

// Last-write time in whole milliseconds; 0 when unknown or before 1970.
std::uint64_t file_mtime_ms(const std::filesystem::path& path);

using TimedPath = std::pair<std::uint64_t, std::filesystem::path>;

// Appends every "*.jsonl" file (exact extension) found within `depth` folder levels, with its
// modification time. Depth 1 is the folder itself; links to folders are followed within
// common::walk_tree's bounds.
void collect_jsonl_files(const std::filesystem::path& folder, int depth, std::vector<TimedPath>& out);

// Stable: equal times keep their order.
void sort_newest_first(std::vector<TimedPath>& files);

// "pro" -> "Pro", "claude_max" -> "Claude_max", "ß-plan" -> "SS-plan"; blank -> "".
std::string plan_label(std::string_view plan);

// The first n Unicode characters of valid UTF-8 text.
std::string first_chars(std::string_view text, std::size_t n);

// Text without the Unicode white space around it (see common::trim_unicode), as a string.
std::string trimmed(std::string_view text);

// How long a reader waits for another tool's SQLite database while that tool writes it.
inline constexpr std::chrono::milliseconds kDatabaseWait{200};

// Split at "\n", dropping a "\r" before it; a final "\n" makes no empty last line.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace mizzlet::ai_quota
