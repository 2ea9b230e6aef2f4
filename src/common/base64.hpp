// Base64 with the standard alphabet and padding (RFC 4648, section 4).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mizzlet::common {

std::string base64_encode(std::string_view bytes);

// Strict: the length must be a multiple of four, padding only at the end, no other
// characters (no white space), and unused bits of the last group zero. Nothing otherwise.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace mizzlet::common
