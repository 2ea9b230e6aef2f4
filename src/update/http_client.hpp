// HTTPS transfers on libcurl: HTTPS only (redirects too), certificates checked, a deadline per
// request, a bound on the bytes taken. A download lands in a staged file, so its target holds a
// whole response or what it held before.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "update/failure.hpp"

namespace mizzlet::update {

struct HttpSettings {
    std::string user_agent;
    std::string ca_file;                  // extra trust anchors in PEM; empty: the system's store
    std::vector<std::string> connect_to;  // curl CONNECT_TO entries "host:port:address:port"
    bool environment_proxy = true;        // honour https_proxy and friends
};

struct HttpRequest {
    std::string url;
    std::chrono::milliseconds timeout{0};  // the whole transfer, connection included
    std::uint64_t max_bytes = 0;           // a longer response is refused
    std::string accept;                    // the Accept header
};

// The body of a 2xx answer. 404 fails as NotFound, a deadline passed as Timeout, everything
// else (refused connection, certificate, other statuses, too long) as Other.
std::expected<std::string, UpdateFailure> http_get(const HttpSettings& settings, const HttpRequest& request);

// Called for every piece received: its length and the length the answer announced, if any.
using ChunkObserver = std::function<void(std::uint64_t length, std::optional<std::uint64_t> total)>;

// The body of a 2xx answer into `target` (mode 0600), failing as http_get does. Nothing of a
// failed transfer is left at `target` or beside it.
std::expected<void, UpdateFailure> http_download(const HttpSettings& settings, const HttpRequest& request,
                                                 const std::filesystem::path& target, const ChunkObserver& on_chunk);

}  // namespace mizzlet::update
