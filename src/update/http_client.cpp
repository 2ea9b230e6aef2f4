#include "update/http_client.hpp"

#include <memory>
#include <mutex>
#include <string_view>

#include <curl/curl.h>
#include <fmt/format.h>

#include "update/staged_file.hpp"

namespace mizzlet::update {

namespace {

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using ListPtr = std::unique_ptr<curl_slist, ListDeleter>;

bool append(ListPtr& list, const std::string& item) {
    curl_slist* grown = curl_slist_append(list.get(), item.c_str());
    if (grown == nullptr) return false;
    (void)list.release();
    list.reset(grown);
    return true;
}

// What a transfer does with the bytes: false stops it, with the reason in `refused`.
using Sink = std::function<bool(std::string_view bytes, std::optional<std::uint64_t> total)>;

struct Transfer {
    CURL* easy = nullptr;
    const HttpRequest* request = nullptr;
    const Sink* sink = nullptr;
    std::uint64_t received = 0;
    std::optional<UpdateFailure> refused;
};

bool success_status(long code) { return code >= 200 && code < 300; }

// Names the address that answered, which after redirects may not be the one asked.
UpdateFailure status_failure(CURL* easy, long code) {
    const char* url = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
    return {code == 404 ? UpdateFailure::Kind::NotFound : UpdateFailure::Kind::Other,
            fmt::format("HTTP status {} from {}", code, url != nullptr ? url : "?")};
}

UpdateFailure too_large(std::uint64_t max) {
    return {UpdateFailure::Kind::Other, fmt::format("response larger than {} bytes", max)};
}

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    long code = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
    // A final answer that is no success (say a redirect without a place to go) brings no body.
    if (!success_status(code)) {
        t.refused = status_failure(t.easy, code);
        return 0;
    }
    if (n > t.request->max_bytes - t.received) {
        t.refused = too_large(t.request->max_bytes);
        return 0;
    }
    t.received += n;
    curl_off_t length = -1;
    curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    std::optional<std::uint64_t> total;
    if (length >= 0) total = static_cast<std::uint64_t>(length);
    if (!(*t.sink)(std::string_view(data, n), total)) return 0;  // the sink says why
    return n;
}

std::expected<void, UpdateFailure> perform(const HttpSettings& settings, const HttpRequest& request, const Sink& sink,
                                           std::optional<UpdateFailure>& sink_failure) {
    static std::once_flag global;
    std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return std::unexpected(UpdateFailure{UpdateFailure::Kind::Other, "cannot start an HTTP transfer"});
    CURL* e = easy.get();
    Transfer transfer{e, &request, &sink, 0, std::nullopt};
    char error[CURL_ERROR_SIZE] = {};
    ListPtr headers, connect_to;
    if (!request.accept.empty() && !append(headers, "Accept: " + request.accept))
        return std::unexpected(UpdateFailure{UpdateFailure::Kind::Other, "out of memory"});
    for (const auto& entry : settings.connect_to)
        if (!append(connect_to, entry))
            return std::unexpected(UpdateFailure{UpdateFailure::Kind::Other, "out of memory"});

    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    // Packages and manifests travel over HTTPS only, redirects included.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_bytes));
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
    if (!settings.user_agent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, settings.user_agent.c_str());
    if (!settings.ca_file.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, settings.ca_file.c_str());
    if (!settings.environment_proxy) curl_easy_setopt(e, CURLOPT_PROXY, "");
    if (headers) curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    if (connect_to) curl_easy_setopt(e, CURLOPT_CONNECT_TO, connect_to.get());

    const CURLcode rc = curl_easy_perform(e);
    if (transfer.refused) return std::unexpected(*transfer.refused);
    if (sink_failure) return std::unexpected(*sink_failure);
    long code = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &code);
    if (rc == CURLE_HTTP_RETURNED_ERROR) return std::unexpected(status_failure(e, code));
    if (rc == CURLE_FILESIZE_EXCEEDED) return std::unexpected(too_large(request.max_bytes));
    if (rc != CURLE_OK) {
        std::string said = error[0] != '\0' ? error : curl_easy_strerror(rc);
        if (rc != CURLE_OPERATION_TIMEDOUT) return std::unexpected(UpdateFailure{UpdateFailure::Kind::Other, said});
        // curl times only the step it was at, from where that step (after a redirect, the new
        // request) began, and may name no host: "Failed to resolve host '(nil)' with timeout
        // after 0 ms". The deadline is the whole transfer's; say so.
        return std::unexpected(
            UpdateFailure{UpdateFailure::Kind::Timeout,
                          fmt::format("no whole answer within {} ms: {}", request.timeout.count(), said)});
    }
    if (!success_status(code)) return std::unexpected(status_failure(e, code));
    return {};
}

}  // namespace

std::expected<std::string, UpdateFailure> http_get(const HttpSettings& settings, const HttpRequest& request) {
    std::string body;
    std::optional<UpdateFailure> failure;
    Sink sink = [&body](std::string_view bytes, std::optional<std::uint64_t>) {
        body.append(bytes);
        return true;
    };
    if (auto done = perform(settings, request, sink, failure); !done) return std::unexpected(done.error());
    return body;
}

std::expected<void, UpdateFailure> http_download(const HttpSettings& settings, const HttpRequest& request,
                                                 const std::filesystem::path& target, const ChunkObserver& on_chunk) {
    auto staged = StagedFile::create(target, 0600);
    if (!staged)
        return std::unexpected(
            UpdateFailure{UpdateFailure::Kind::Other, "cannot create the download file: " + staged.error()});
    std::optional<UpdateFailure> failure;
    Sink sink = [&](std::string_view bytes, std::optional<std::uint64_t> total) {
        if (auto written = staged->write(bytes); !written) {
            failure = UpdateFailure{UpdateFailure::Kind::Other, "cannot write the download file: " + written.error()};
            return false;
        }
        if (on_chunk) on_chunk(bytes.size(), total);
        return true;
    };
    if (auto done = perform(settings, request, sink, failure); !done) return std::unexpected(done.error());
    if (auto committed = staged->commit(); !committed)
        return std::unexpected(
            UpdateFailure{UpdateFailure::Kind::Other, "cannot keep the download file: " + committed.error()});
    return {};
}

}  // namespace mizzlet::update
