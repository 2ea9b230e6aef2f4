#include "update/link_guard.hpp"

#include <algorithm>
#include <array>

#include "platform/open_with.hpp"
#include "update/url.hpp"

namespace mizzlet::update {

namespace {

constexpr std::string_view kHttps = "https://";
constexpr std::string_view kPetShare = "pet=mz1.";
constexpr std::size_t kMaxSlug = 8192;

// "<prefix><slug>" with one of the prefixes, tested in order.
bool slug_after(std::string_view text, std::initializer_list<std::string_view> prefixes) {
    for (std::string_view prefix : prefixes)
        if (text.starts_with(prefix)) return is_share_slug(text.substr(prefix.size()));
    return false;
}

bool site_link(const LinkAddresses& addresses, std::string_view url) {
    const std::string origin = std::string(kHttps) + addresses.product_domain;
    if (!url.starts_with(origin)) return false;
    std::string_view rest = url.substr(origin.size());
    if (!rest.empty() && rest[0] != '/' && rest[0] != '?' && rest[0] != '#') return false;
    auto parts = parse_url(url);
    if (!parts || parts->scheme != "https" || parts->host != addresses.product_domain || parts->has_port ||
        parts->has_user || parts->has_password)
        return false;
    const auto split = rest.find_first_of("?#");
    const std::string_view path = rest.substr(0, split);
    const std::string_view suffix = split == std::string_view::npos ? std::string_view() : rest.substr(split);
    constexpr std::array<std::string_view, 5> kPaths = {"", "/", "/workshop", "/index.html", "/workshop.html"};
    if (std::find(kPaths.begin(), kPaths.end(), path) == kPaths.end()) return false;
    return suffix.empty() || slug_after(suffix, {"#pet=mz1.", "?pet=mz1.", "#kelo="});
}

}  // namespace

bool is_share_slug(std::string_view text) {
    if (text.empty() || text.size() > kMaxSlug) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

bool is_allowed_link(const LinkAddresses& addresses, std::string_view url) {
    if (has_unsafe_byte(url)) return false;
    const std::string workshop = addresses.workshop_page();
    if (url == addresses.earlier_repository || url == addresses.repository ||
        url == addresses.repository + "/releases" || url == addresses.pages_root || url == addresses.pages_root + "/" ||
        url == workshop)
        return true;
    // A workshop share link is judged by its slug alone, never as a site link.
    for (std::string_view mark : {"#", "?"}) {
        const std::string prefix = workshop + std::string(mark) + std::string(kPetShare);
        if (url.starts_with(prefix)) return is_share_slug(url.substr(prefix.size()));
    }
    return site_link(addresses, url);
}

common::Result<void> open_in_default_browser(const std::string& url) {
    return platform::open_with_default_application(url);
}

common::Result<void> open_allowed_url(const LinkGuard& guard, std::string_view url) {
    if (!is_allowed_link(guard.addresses, url)) return std::unexpected(std::string("不允许打开该链接"));
    if (!guard.opener(std::string(url))) return std::unexpected(std::string("无法打开系统浏览器"));
    return {};
}

}  // namespace mizzlet::update
