// The perfect-hash index of the embedded page set, shared by the build tool that lays the
// table out and by the lookup that reads it.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/siphash.hpp"

namespace mizzlet::config {

struct DisplacementPair {
    std::uint32_t d1;
    std::uint32_t d2;
};

struct PageHash {
    std::uint32_t g;   // upper half of h1: chooses the displacement pair
    std::uint32_t f1;  // lower half of h1
    std::uint32_t f2;  // lower half of h2
};

inline PageHash page_hash(std::uint64_t hash_key, std::string_view path) {
    common::Hash128 h = common::siphash13_128(0, hash_key, path);
    return PageHash{static_cast<std::uint32_t>(h.h1 >> 32), static_cast<std::uint32_t>(h.h1),
                    static_cast<std::uint32_t>(h.h2)};
}

// slot = (d2 + f1 * d1 + f2) mod 2^32, then mod the record count.
inline std::uint32_t page_slot(const PageHash& h, DisplacementPair d, std::uint32_t record_count) {
    std::uint32_t mixed = d.d2 + h.f1 * d.d1 + h.f2;  // unsigned arithmetic wraps at 2^32
    return mixed % record_count;
}

}  // namespace mizzlet::config
