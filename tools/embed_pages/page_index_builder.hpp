// Hash-and-displace over SipHash-1-3/128: the layout of the embedded page index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/page_index.hpp"

namespace mizzlet::tools {

struct PageIndex {
    std::uint64_t key = 0;
    std::vector<config::DisplacementPair> pairs;  // one per bucket; at least one
    std::vector<std::size_t> slot_of;             // path number -> slot
};

// Finds a key and displacement pairs that send every path to its own slot in [0, n). The
// search is deterministic: the same paths give the same index. Throws when none is found.
PageIndex build_page_index(const std::vector<std::string>& paths);

}  // namespace mizzlet::tools
