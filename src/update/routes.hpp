// The routes along which the manifest and the package are sought: a mirror named in the
// environment, the maker's download host, two download proxies in front of the code-hosting
// site, and that site itself. The first route that answers decides.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/addresses.hpp"

namespace mizzlet::update {

enum class RouteKind { Official, Mirror, GitHub };

struct UpdateRoute {
    RouteKind kind = RouteKind::Official;
    std::string prefix;  // Mirror only: an https prefix ending in "/"

    static UpdateRoute official() { return {RouteKind::Official, {}}; }
    static UpdateRoute mirror(std::string prefix) { return {RouteKind::Mirror, std::move(prefix)}; }
    static UpdateRoute github() { return {RouteKind::GitHub, {}}; }

    // "官方专线", "镜像加速" or "GitHub 直连": shown to the user and written in diagnostics.
    std::string_view label() const;
    bool operator==(const UpdateRoute&) const = default;
};

// MIZZLET_UPDATE_MIRROR, else TOVRIN_UPDATE_MIRROR: the first one set to valid UTF-8 (empty
// counts as set). A value the route list then refuses does not fall through to the second.
std::optional<std::string> read_update_mirror();

// At most six routes, no two equal, always one Official and one GitHub: the remembered route,
// the mirror (when it is an https URL with a host and no unsafe byte), Official, the two
// proxies, GitHub. A mirror naming the official host becomes Official.
std::vector<UpdateRoute> build_update_route_list(const UpdateAddresses& addresses,
                                                 const std::optional<UpdateRoute>& remembered,
                                                 const std::optional<std::string>& mirror);

// https, exactly the official host (no port, no user, no password), then "/" or the end.
bool is_official_download_url(const UpdateAddresses& addresses, std::string_view url);

// The direct code-hosting URL inside a proxied one; any other URL unchanged.
std::string strip_mirror_prefix(const UpdateAddresses& addresses, std::string_view url);

// The prefix with a final "/"; empty stays empty.
std::string normalize_mirror_prefix(std::string_view prefix);

// The URL through which `url` is fetched on a route with `prefix` (empty for Official and
// GitHub): official URLs as they are, code-hosting URLs behind the prefix, others direct.
std::string route_url(const UpdateAddresses& addresses, std::string_view prefix, std::string_view url);

// Where a route finds the manifest.
std::string manifest_url(const UpdateAddresses& addresses, const UpdateRoute& route);

struct DownloadCandidate {
    UpdateRoute route;
    std::string url;
    bool operator==(const DownloadCandidate&) const = default;
};

// The places to fetch a package from, in order: an official package first and then its
// code-hosting twin (same tag and file) behind every other route; a code-hosting package behind
// every route but Official; any other URL once, directly. `routes` comes from
// build_update_route_list with the route that found the update remembered.
std::vector<DownloadCandidate> download_candidates(const UpdateAddresses& addresses, std::string_view download_url,
                                                   const std::vector<UpdateRoute>& routes);

}  // namespace mizzlet::update
