#include "ai_quota/accounts/discovery_files.hpp"

#include <chrono>
#include <system_error>

#include <glib.h>

#include "common/paths.hpp"
#include "common/text.hpp"
#include "common/tree_walk.hpp"

namespace mizzlet::ai_quota {

namespace fs = std::filesystem;

namespace {

bool path_exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

}  // namespace

std::optional<fs::path> app_data_dir(const fs::path& home, std::string_view relative) {
    fs::path candidate = common::base_folders(home).config / fs::path(std::string(relative));
    if (path_exists(candidate)) return candidate;
    return std::nullopt;
}

std::uint64_t file_mtime_ms(const fs::path& path) {
    std::error_code ec;
    auto time = fs::last_write_time(path, ec);
    if (ec) return 0;
    auto since_epoch = std::chrono::file_clock::to_sys(time).time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

void collect_jsonl_files(const fs::path& folder, int depth, std::vector<TimedPath>& out) {
    if (depth <= 0) return;
    (void)common::walk_tree(folder, {.max_depth = static_cast<std::size_t>(depth)},
                            [&](const fs::directory_entry& entry) {
                                if (entry.path().extension() == ".jsonl")
                                    out.emplace_back(file_mtime_ms(entry.path()), entry.path());
                            });
}

void sort_newest_first(std::vector<TimedPath>& files) {
    std::stable_sort(files.begin(), files.end(),
                     [](const TimedPath& a, const TimedPath& b) { return a.first > b.first; });
}

std::string plan_label(std::string_view plan) {
    if (!common::is_valid_utf8(plan)) return std::string(plan);
    std::string lower = common::to_lower_utf8(common::trim_unicode(plan));
    if (lower.empty()) return "";
    for (auto [word, label] : {std::pair{"pro", "Pro"},
                               {"max", "Max"},
                               {"plus", "Plus"},
                               {"team", "Team"},
                               {"free", "Free"},
                               {"enterprise", "Enterprise"}})
        if (lower == word) return label;
    const char* rest = g_utf8_next_char(lower.c_str());
    std::string first(lower.c_str(), rest);
    return common::to_upper_utf8(first) + std::string(rest);
}

std::string trimmed(std::string_view text) { return std::string(common::trim_unicode(text)); }

std::string first_chars(std::string_view text, std::size_t n) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    const char* p = begin;
    for (std::size_t i = 0; i < n && p < end; ++i) p = g_utf8_next_char(p);
    if (p > end) p = end;
    return std::string(begin, p);
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        if (eol != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (eol == std::string_view::npos) break;
        text.remove_prefix(eol + 1);
    }
    return lines;
}

}  // namespace mizzlet::ai_quota
