// The little of URL parsing that the update routes and the link allow-list need, on libcurl's
// parser (it is linked for the downloads anyway).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mizzlet::update {

struct UrlParts {
    std::string scheme;  // lower case
    std::string host;
    bool has_port = false;  // written explicitly, whatever its value
    bool has_user = false;  // a non-empty user name
    bool has_password = false;
};

// Nothing when the text is no absolute URL with a host.
std::optional<UrlParts> parse_url(std::string_view text);

// A byte below 0x20, DEL, a space or a backslash: never part of an address we fetch or open
// (parsers disagree about them, which is how look-alike addresses slip through).
bool has_unsafe_byte(std::string_view text);

}  // namespace mizzlet::update
