#include "config/page_set.hpp"

#include <mutex>
#include <unordered_map>

#include <brotli/decode.h>

namespace mizzlet::config {

const PageFileRecord* find_page_record(const EmbeddedPageSet& set, std::string_view path) {
    if (set.records.empty() || set.pairs.empty()) return nullptr;
    PageHash h = page_hash(set.hash_key, path);
    DisplacementPair d = set.pairs[h.g % set.pairs.size()];
    const PageFileRecord& rec = set.records[page_slot(h, d, static_cast<std::uint32_t>(set.records.size()))];
    if (std::string_view(rec.path, rec.path_len) != path) return nullptr;
    return &rec;
}

std::optional<std::string> decompress_page(const PageFileRecord& rec) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (state == nullptr) return std::nullopt;
    std::string out;
    std::size_t avail_in = rec.data_len;
    const std::uint8_t* next_in = rec.data;
    char buf[65536];
    BrotliDecoderResult result;
    do {
        std::size_t avail_out = sizeof buf;
        auto* next_out = reinterpret_cast<std::uint8_t*>(buf);
        result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
        out.append(buf, sizeof buf - avail_out);
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    BrotliDecoderDestroyInstance(state);
    if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
    return out;
}

namespace {

// three.js alone takes about 28 ms to decompress, and every window that loads it asked again.
// A record's address is its set's slot, so it keys the file. Entries are never dropped: the
// views handed out stay valid, and the map stays put for threads still serving at exit.
class PageCache {
public:
    std::optional<std::string_view> get(const PageFileRecord& rec) {
        Entry* entry;
        {
            std::lock_guard lock(mutex_);
            entry = &entries_[&rec];  // nodes never move
        }
        // Outside the map's lock: a large file holds up only those waiting for that file.
        std::call_once(entry->once, [&] { entry->bytes = decompress_page(rec); });
        if (!entry->bytes) return std::nullopt;
        return std::string_view(*entry->bytes);
    }

private:
    struct Entry {
        std::once_flag once;
        std::optional<std::string> bytes;
    };
    std::mutex mutex_;
    std::unordered_map<const PageFileRecord*, Entry> entries_;
};

PageCache& page_cache() {
    static PageCache* cache = new PageCache;  // never destroyed, see above
    return *cache;
}

}  // namespace

std::optional<std::string_view> lookup_page(const EmbeddedPageSet& set, std::string_view path) {
    const PageFileRecord* rec = find_page_record(set, path);
    if (rec == nullptr) return std::nullopt;
    return page_cache().get(*rec);
}

std::string_view page_content_type(std::string_view path) {
    if (path.ends_with(".html")) return "text/html";
    if (path.ends_with(".css")) return "text/css";
    if (path.ends_with(".js")) return "text/javascript";
    if (path.ends_with(".png")) return "image/png";
    return "application/octet-stream";
}

std::optional<ServedPage> serve_page(const EmbeddedPageSet& set, std::string_view address) {
    std::string_view path = address.substr(0, address.find_first_of("?#"));
    if (path.ends_with('/')) path.remove_suffix(1);
    std::string base = path.starts_with('/') ? std::string(path) : "/" + std::string(path);
    if (base == "/") base = "/index.html";
    for (const std::string& candidate : {base, base + ".html", base + "/index.html", std::string("/index.html")}) {
        if (const PageFileRecord* rec = find_page_record(set, candidate)) {
            auto bytes = page_cache().get(*rec);
            if (!bytes) return std::nullopt;
            return ServedPage{candidate, std::string(*bytes), page_content_type(candidate)};
        }
    }
    return std::nullopt;
}

}  // namespace mizzlet::config
