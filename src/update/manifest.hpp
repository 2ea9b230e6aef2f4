// The update manifest: the newest version, its notes, and per system the package's address and
// signature. Ours reads the entry "linux-x86_64":
//   {"version": "1.7.0", "notes": "...", "pub_date": "...",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<minisign signature>"}}}
// The signature is the text of a minisign signature file, or that text in base64.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/semver.hpp"
#include "update/failure.hpp"

namespace mizzlet::update {

inline constexpr char kPlatformKey[] = "linux-x86_64";

struct Update {
    std::string version;               // semantic version, without the "v" a manifest may put first
    std::optional<std::string> notes;  // release notes, when the manifest has them
    std::string url;                   // the package for this system
    std::string signature;             // minisign signature file text
};

// Semantic-version precedence (build metadata does not count: a rebuild of the version we run
// is not an update, else it would be offered again after every installation).
bool is_newer_version(const common::SemVer& candidate, const common::SemVer& running);

// The update the manifest offers over `running`, or nothing when its version is not greater.
// A manifest that does not read fails as Other; one whose newer version has no package for this
// system fails as NotFound (there is no update we could install).
std::expected<std::optional<Update>, UpdateFailure> read_manifest(std::string_view text, const common::SemVer& running);

}  // namespace mizzlet::update
