// Bytes this process has read so far (rchar: every read by every thread), to count what a
// reader reads.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace mizzlet::test_support {

inline std::uint64_t bytes_read_so_far() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

}  // namespace mizzlet::test_support
