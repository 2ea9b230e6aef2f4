#include "update/routes.hpp"

#include <algorithm>
#include <cstdlib>

#include "common/text.hpp"
#include "update/url.hpp"

namespace mizzlet::update {

namespace {

constexpr std::string_view kHttps = "https://";

bool contains(const std::vector<UpdateRoute>& routes, const UpdateRoute& route) {
    return std::find(routes.begin(), routes.end(), route) != routes.end();
}

bool has_kind(const std::vector<UpdateRoute>& routes, RouteKind kind) {
    return std::any_of(routes.begin(), routes.end(), [kind](const UpdateRoute& r) { return r.kind == kind; });
}

std::optional<UpdateRoute> mirror_candidate(const UpdateAddresses& addresses, std::string_view mirror) {
    if (!common::is_valid_utf8(mirror)) return std::nullopt;
    const std::string_view text = common::trim_unicode(mirror);
    if (text.size() < 8 || !text.starts_with(kHttps) || has_unsafe_byte(text)) return std::nullopt;
    if (is_official_download_url(addresses, text)) return UpdateRoute::official();
    auto parts = parse_url(text);
    if (!parts || parts->scheme != "https") return std::nullopt;
    return UpdateRoute::mirror(normalize_mirror_prefix(text));
}

// Official release URLs look like <official release prefix><tag>/<file>; the same release sits on
// the code-hosting site under <release download base><tag>/<file>.
std::optional<std::string> code_hosting_twin(const UpdateAddresses& addresses, std::string_view url) {
    const std::string prefix = addresses.official_release_prefix();
    if (!url.starts_with(prefix)) return std::nullopt;
    std::string_view rest = url.substr(prefix.size());
    if (rest.find_first_of("?#") != std::string_view::npos) return std::nullopt;
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view tag = rest.substr(0, slash), file = rest.substr(slash + 1);
    auto plain = [](std::string_view part) { return !part.empty() && part != "." && part != ".."; };
    if (!plain(tag) || !plain(file) || file.find('/') != std::string_view::npos) return std::nullopt;
    return addresses.release_download_base() + std::string(tag) + "/" + std::string(file);
}

}  // namespace

std::string_view UpdateRoute::label() const {
    switch (kind) {
        case RouteKind::Official: return "官方专线";
        case RouteKind::Mirror: return "镜像加速";
        case RouteKind::GitHub: break;
    }
    return "GitHub 直连";
}

std::optional<std::string> read_update_mirror() {
    for (const char* name : {"MIZZLET_UPDATE_MIRROR", "TOVRIN_UPDATE_MIRROR"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && common::is_valid_utf8(value)) return std::string(value);
    }
    return std::nullopt;
}

std::vector<UpdateRoute> build_update_route_list(const UpdateAddresses& addresses,
                                                 const std::optional<UpdateRoute>& remembered,
                                                 const std::optional<std::string>& mirror) {
    std::vector<UpdateRoute> routes;
    routes.reserve(6);
    if (remembered) routes.push_back(*remembered);
    if (mirror) {
        if (auto candidate = mirror_candidate(addresses, *mirror); candidate && candidate != remembered)
            routes.push_back(std::move(*candidate));
    }
    if (!has_kind(routes, RouteKind::Official)) routes.push_back(UpdateRoute::official());
    for (const std::string& proxy : addresses.proxies) {
        auto candidate = UpdateRoute::mirror(normalize_mirror_prefix(proxy));
        if (!contains(routes, candidate)) routes.push_back(std::move(candidate));
    }
    if (!has_kind(routes, RouteKind::GitHub)) routes.push_back(UpdateRoute::github());
    return routes;
}

bool is_official_download_url(const UpdateAddresses& addresses, std::string_view url) {
    if (has_unsafe_byte(url)) return false;
    const std::string prefix = std::string(kHttps) + addresses.official_host;
    if (!url.starts_with(prefix)) return false;
    if (url.size() > prefix.size() && url[prefix.size()] != '/') return false;
    auto parts = parse_url(url);
    return parts && parts->scheme == "https" && parts->host == addresses.official_host && !parts->has_port &&
           !parts->has_user && !parts->has_password;
}

std::string strip_mirror_prefix(const UpdateAddresses& addresses, std::string_view url) {
    if (url.starts_with(kHttps)) {
        if (auto at = url.find(addresses.code_prefix(), kHttps.size()); at != std::string_view::npos)
            return std::string(url.substr(at));
    }
    return std::string(url);
}

std::string normalize_mirror_prefix(std::string_view prefix) {
    if (prefix.empty() || prefix.ends_with('/')) return std::string(prefix);
    return std::string(prefix) + "/";
}

std::string route_url(const UpdateAddresses& addresses, std::string_view prefix, std::string_view url) {
    if (is_official_download_url(addresses, url)) return std::string(url);
    std::string direct = strip_mirror_prefix(addresses, url);
    if (prefix.empty() || !direct.starts_with(addresses.code_prefix())) return direct;
    return normalize_mirror_prefix(prefix) + direct;
}

std::string manifest_url(const UpdateAddresses& addresses, const UpdateRoute& route) {
    switch (route.kind) {
        case RouteKind::Official: return addresses.official_manifest_url();
        case RouteKind::Mirror: return route_url(addresses, route.prefix, addresses.release_manifest_url());
        case RouteKind::GitHub: break;
    }
    return addresses.release_manifest_url();
}

std::vector<DownloadCandidate> download_candidates(const UpdateAddresses& addresses, std::string_view download_url,
                                                   const std::vector<UpdateRoute>& routes) {
    std::vector<DownloadCandidate> candidates;
    // The code-hosting URL behind every route but Official, without repeating a URL.
    auto behind_routes = [&](const std::string& direct) {
        for (const UpdateRoute& route : routes) {
            if (route.kind == RouteKind::Official) continue;
            std::string url = route.kind == RouteKind::Mirror ? route_url(addresses, route.prefix, direct) : direct;
            bool seen = std::any_of(candidates.begin(), candidates.end(),
                                    [&](const DownloadCandidate& c) { return c.url == url; });
            if (!seen) candidates.push_back({route, std::move(url)});
        }
    };
    if (is_official_download_url(addresses, download_url)) {
        candidates.push_back({UpdateRoute::official(), std::string(download_url)});
        if (auto twin = code_hosting_twin(addresses, download_url)) behind_routes(*twin);
        return candidates;
    }
    std::string direct = strip_mirror_prefix(addresses, download_url);
    if (direct.starts_with(addresses.code_prefix())) behind_routes(direct);
    else candidates.push_back({UpdateRoute::github(), std::move(direct)});
    return candidates;
}

}  // namespace mizzlet::update
