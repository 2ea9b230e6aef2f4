#include "update/url.hpp"

#include <memory>

#include <curl/curl.h>

namespace mizzlet::update {

namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// The part, or nothing when the URL has none (or an empty one).
std::optional<std::string> part(CURLU* url, CURLUPart which) {
    char* value = nullptr;
    if (curl_url_get(url, which, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
    std::string out(value);
    curl_free(value);
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace

std::optional<UrlParts> parse_url(std::string_view text) {
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url) return std::nullopt;
    const std::string copy(text);  // the parser wants a terminated string
    if (curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    auto scheme = part(url.get(), CURLUPART_SCHEME);
    auto host = part(url.get(), CURLUPART_HOST);
    if (!scheme || !host) return std::nullopt;
    UrlParts parts;
    parts.scheme = std::move(*scheme);
    parts.host = std::move(*host);
    parts.has_port = part(url.get(), CURLUPART_PORT).has_value();
    parts.has_user = part(url.get(), CURLUPART_USER).has_value();
    parts.has_password = part(url.get(), CURLUPART_PASSWORD).has_value();
    return parts;
}

bool has_unsafe_byte(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F || c == ' ' || c == '\\') return true;
    return false;
}

}  // namespace mizzlet::update
