// What the account readers' tests build their fixture homes with: files written with a chosen
// modification time, ISO times, JSON lines, and a clock at a fixed moment.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai_quota/accounts/account_reader.hpp"
#include "support/bytes_read.hpp"

namespace mizzlet::quota_test {

namespace fs = std::filesystem;

// 2025-06-15 12:00:00 UTC.
inline constexpr std::uint64_t kNow = 1'749'988'800'000;
inline constexpr std::uint64_t kMinute = 60'000;
inline constexpr std::uint64_t kHour = 3'600'000;
inline constexpr std::uint64_t kDay = 86'400'000;

inline void set_mtime(const fs::path& path, std::uint64_t ms) {
    fs::last_write_time(path, fs::file_time_type::clock::from_sys(
                                  std::chrono::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(ms))));
}

// Writes the file (folders made as needed), last written at `mtime_ms` unless that is 0.
inline void write_file(const fs::path& path, std::string_view text, std::uint64_t mtime_ms = 0) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    if (mtime_ms != 0) set_mtime(path, mtime_ms);
}

inline std::string iso(std::uint64_t ms) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    ::gmtime_r(&seconds, &tm);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour, tm.tm_min, tm.tm_sec, ms % 1000);
}

inline std::string jsonl(std::initializer_list<nlohmann::json> lines) {
    std::string out;
    for (const auto& line : lines) out += line.dump() + "\n";
    return out;
}

using test_support::bytes_read_so_far;

// Appends to the file (made as needed), last written at `mtime_ms` unless that is 0.
inline void append_file(const fs::path& path, std::string_view text, std::uint64_t mtime_ms = 0) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::app) << text;
    if (mtime_ms != 0) set_mtime(path, mtime_ms);
}

inline ai_quota::DiscoveryInput input_for(const fs::path& home, std::uint64_t now_ms = kNow,
                                          std::uint64_t since_ms = kNow - 12 * kHour) {
    return ai_quota::DiscoveryInput{home, since_ms, now_ms};
}

}  // namespace mizzlet::quota_test
