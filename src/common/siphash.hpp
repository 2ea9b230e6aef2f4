// SipHash-1-3 with the 128-bit output: the hash of the embedded page index.
#pragma once

#include <cstdint>
#include <string_view>

namespace mizzlet::common {

struct Hash128 {
    std::uint64_t h1;  // first output word
    std::uint64_t h2;  // second output word
};

Hash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view bytes);

}  // namespace mizzlet::common
