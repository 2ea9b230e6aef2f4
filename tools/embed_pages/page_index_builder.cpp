#include "page_index_builder.hpp"

#include <algorithm>
#include <stdexcept>

namespace mizzlet::tools {

using config::DisplacementPair;
using config::page_hash;
using config::page_slot;
using config::PageHash;

namespace {

std::uint64_t splitmix64(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Tries one key: fills the largest buckets first, each with the first pair that sends all of
// its paths to free slots.
bool try_key(const std::vector<std::string>& paths, std::uint64_t key, std::size_t pair_count, PageIndex& index) {
    const auto n = static_cast<std::uint32_t>(paths.size());
    std::vector<PageHash> hashes;
    for (const auto& p : paths) hashes.push_back(page_hash(key, p));
    std::vector<std::vector<std::size_t>> buckets(pair_count);
    for (std::size_t i = 0; i < paths.size(); ++i) buckets[hashes[i].g % pair_count].push_back(i);
    std::vector<std::size_t> order(pair_count);
    for (std::size_t b = 0; b < pair_count; ++b) order[b] = b;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

    std::vector<bool> taken(n, false);
    index.key = key;
    index.pairs.assign(pair_count, DisplacementPair{0, 0});
    index.slot_of.assign(paths.size(), 0);
    for (std::size_t b : order) {
        const auto& members = buckets[b];
        if (members.empty()) continue;
        bool placed = false;
        for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
            for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
                std::vector<std::uint32_t> slots;
                bool ok = true;
                for (std::size_t m : members) {
                    std::uint32_t s = page_slot(hashes[m], {d1, d2}, n);
                    if (taken[s] || std::find(slots.begin(), slots.end(), s) != slots.end()) {
                        ok = false;
                        break;
                    }
                    slots.push_back(s);
                }
                if (!ok) continue;
                for (std::size_t k = 0; k < members.size(); ++k) {
                    taken[slots[k]] = true;
                    index.slot_of[members[k]] = slots[k];
                }
                index.pairs[b] = {d1, d2};
                placed = true;
            }
        }
        if (!placed) return false;
    }
    return true;
}

}  // namespace

PageIndex build_page_index(const std::vector<std::string>& paths) {
    PageIndex index;
    std::size_t pair_count = std::max<std::size_t>(1, (paths.size() + 4) / 5);
    if (paths.empty()) {
        index.pairs.assign(1, DisplacementPair{0, 0});
        return index;
    }
    std::uint64_t seed = 0x6D697A7A6C6574ULL;  // fixed: reproducible builds
    for (int attempt = 0; attempt < 10000; ++attempt) {
        if (try_key(paths, splitmix64(seed), pair_count, index)) return index;
    }
    throw std::runtime_error("no perfect hash found");
}


}  // namespace mizzlet::tools
