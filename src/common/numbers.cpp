#include "common/numbers.hpp"

#include <charconv>

namespace mizzlet::common {

std::optional<std::uint64_t> parse_bounded_decimal(std::string_view text, std::uint64_t max) {
    if (text.starts_with('+')) text.remove_prefix(1);
    const char* last = text.data() + text.size();
    std::uint64_t value = 0;
    // from_chars takes no sign for an unsigned value, and refuses values beyond 64 bits.
    auto [end, ec] = std::from_chars(text.data(), last, value);
    if (ec != std::errc() || end != last || value > max) return std::nullopt;
    return value;
}

}  // namespace mizzlet::common
