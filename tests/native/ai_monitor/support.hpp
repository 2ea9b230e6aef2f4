// Small helpers of the monitor's tests: files with a chosen modification time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>

#include "support/temp_dir.hpp"

namespace mizzlet::ai_monitor_test {

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void set_mtime_ms(const std::filesystem::path& path, std::uint64_t ms) {
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(ms / 1000);
    times[0].tv_nsec = static_cast<long>(ms % 1000) * 1'000'000;
    times[1] = times[0];
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

inline void write_file_at(const std::filesystem::path& path, std::string_view bytes, std::uint64_t mtime_ms) {
    write_file(path, bytes);
    set_mtime_ms(path, mtime_ms);
}

}  // namespace mizzlet::ai_monitor_test
