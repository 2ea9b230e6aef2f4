#include "common/time.hpp"

#include <algorithm>
#include <chrono>

namespace mizzlet::common {

std::int64_t unix_now_ms() {
    using namespace std::chrono;
    // A clock set before 1970 reads as 0 rather than a negative time stamp.
    return std::max<std::int64_t>(0, duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

std::int64_t steady_now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace mizzlet::common
