// The program's failure value: the answer, or our own error text.
#pragma once

#include <expected>
#include <string>

namespace mizzlet::common {

template <typename T>
using Result = std::expected<T, std::string>;

}  // namespace mizzlet::common
