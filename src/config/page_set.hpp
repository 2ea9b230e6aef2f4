// The page files compiled into the executable: Brotli streams behind a perfect-hash index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "config/page_index.hpp"

namespace mizzlet::config {

struct PageFileRecord {
    const char* path;  // UTF-8, "/" first, no terminator needed
    std::size_t path_len;
    const unsigned char* data;  // one complete Brotli stream
    std::size_t data_len;
};

struct EmbeddedPageSet {
    std::uint64_t hash_key;  // second SipHash key; the first is 0
    std::span<const DisplacementPair> pairs;
    std::span<const PageFileRecord> records;  // in slot order
};

// The program's own pages, generated from web/ at build time.
const EmbeddedPageSet& embedded_pages();

// The record of a path, compared byte for byte (case matters), or nothing.
const PageFileRecord* find_page_record(const EmbeddedPageSet& set, std::string_view path);

// The decompressed file, or nothing. Each file of a set is decompressed once per process, by
// whichever thread asks first; the view stays valid until the process ends. The set's records
// must live as long (the generated sets are static).
std::optional<std::string_view> lookup_page(const EmbeddedPageSet& set, std::string_view path);

// One record's Brotli stream, decompressed afresh: what the first lookup of a file pays.
std::optional<std::string> decompress_page(const PageFileRecord& record);

// "text/html", "text/css", "text/javascript", "image/png" by extension;
// "application/octet-stream" for anything else.
std::string_view page_content_type(std::string_view path);

struct ServedPage {
    std::string path;   // the set's path that answered
    std::string bytes;  // a copy of the cached file, the caller's to hand on
    std::string_view content_type;
};

// Serves an address the way the windows' pages rely on: query and fragment ignored, one
// trailing "/" removed, empty means the pet page; then the path itself, the path + ".html",
// the path + "/index.html" and finally "/index.html". Nothing only when the set lacks all.
std::optional<ServedPage> serve_page(const EmbeddedPageSet& set, std::string_view address);

}  // namespace mizzlet::config
