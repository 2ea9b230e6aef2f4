// LinkGuard: the pages and the tray may open only our own pages in the user's browser: the
// repository pages, the project pages and workshop, and a few pages of the product's site,
// optionally carrying a share code. Everything else is refused.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "update/addresses.hpp"

namespace mizzlet::update {

// 1 to 8192 bytes of the base64url alphabet: letters, digits, "-" and "_".
bool is_share_slug(std::string_view text);

// Exact, case-sensitive forms; on the product's site the host is compared as parsed, so a
// longer host, a port, a user name or another scheme never passes.
bool is_allowed_link(const LinkAddresses& addresses, std::string_view url);

// Hands a URL to the desktop's default browser as one argument; no shell sees it.
using LinkOpener = std::function<common::Result<void>(const std::string& url)>;

// g_app_info_launch_default_for_uri.
common::Result<void> open_in_default_browser(const std::string& url);

struct LinkGuard {
    LinkAddresses addresses = default_link_addresses();
    LinkOpener opener = open_in_default_browser;
};

// nothing, "不允许打开该链接" (refused) or "无法打开系统浏览器" (the desktop could not open it).
common::Result<void> open_allowed_url(const LinkGuard& guard, std::string_view url);

}  // namespace mizzlet::update
