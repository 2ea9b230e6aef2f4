// Semantic versions (semver.org 2.0): parsing and precedence.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mizzlet::common {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre;    // without the "-"; empty when none
    std::string build;  // without the "+"; empty when none; ignored by precedence

    std::string to_string() const;
};

// "1.4.2", "2.0.0-rc.1+abc"; nothing for anything else (leading zeros, empty parts, ...).
std::optional<SemVer> parse_semver(std::string_view text);

// Precedence: numbers, then a release above its pre-releases, then pre-release identifiers.
std::strong_ordering compare_semver(const SemVer& a, const SemVer& b);

}  // namespace mizzlet::common
