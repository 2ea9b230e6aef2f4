// Wall-clock time in the unit of every record time stamp of the program.
#pragma once

#include <cstdint>
#include <functional>

namespace mizzlet::common {

// Milliseconds since the Unix epoch; 0 for a clock set before it.
std::int64_t unix_now_ms();

// A monotonic clock in milliseconds, for waits that a change of the wall clock must not stretch.
std::int64_t steady_now_ms();

// A clock that code deciding by time takes as a parameter, so tests can drive it.
using ClockMs = std::function<std::int64_t()>;

}  // namespace mizzlet::common
