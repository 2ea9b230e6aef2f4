// Reading numbers from outside text: the same in every locale, bounded, no surprises.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace mizzlet::common {

// Decimal text of ASCII digits (one leading "+" allowed, no white space, no sign otherwise)
// whose value is at most `max`; nothing otherwise. Leading zeros are allowed.
std::optional<std::uint64_t> parse_bounded_decimal(std::string_view text, std::uint64_t max);

}  // namespace mizzlet::common
