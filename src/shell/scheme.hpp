// The custom URI scheme from which every page of the program loads.
#pragma once

#include <string>
#include <string_view>

namespace mizzlet::shell {

inline constexpr std::string_view kAppScheme = "mizzlet";

// "index.html" -> "mizzlet://localhost/index.html"; a query stays with the address.
inline std::string app_page_url(std::string_view relative) {
    while (relative.starts_with('/')) relative.remove_prefix(1);
    return std::string(kAppScheme) + "://localhost/" + std::string(relative);
}

// Pages never leave the app scheme: a dropped file or a link must not replace a page.
inline bool is_app_url(std::string_view uri) {
    return uri.starts_with(kAppScheme) && uri.substr(kAppScheme.size()).starts_with("://");
}

}  // namespace mizzlet::shell
