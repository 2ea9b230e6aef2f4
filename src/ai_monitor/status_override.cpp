#include "ai_monitor/status_override.hpp"

#include <algorithm>

#include "ai_monitor/tool_text.hpp"
#include "common/files.hpp"
#include "common/json.hpp"
#include "common/paths.hpp"

namespace mizzlet::ai_monitor {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A report file is a few lines; anything far larger is not one.
constexpr std::size_t kMaxOverrideFileBytes = 1 << 20;
constexpr std::size_t kDetailLimit = 56;

using EntryResult = std::expected<CustomOverrideEntry, std::string>;

std::expected<std::string, std::string> read_text(const json& v, const char* key) {
    if (!v.is_string()) return std::unexpected(std::string("\"") + key + "\" must be a string");
    return v.get<std::string>();
}

std::expected<std::uint64_t, std::string> read_time(const json& v) {
    if (!v.is_number_unsigned()) return std::unexpected(std::string("\"updated_at\" must be a non-negative integer"));
    return v.get<std::uint64_t>();
}

std::expected<std::optional<std::string>, std::string> read_name(const json& v) {
    if (v.is_null()) return std::optional<std::string>{};
    auto text = read_text(v, "name");
    if (!text) return std::unexpected(text.error());
    return std::optional<std::string>{std::move(*text)};
}

EntryResult entry_from_object(const json& object) {
    CustomOverrideEntry entry;
    bool has_id = false, has_state = false;
    for (const auto& [key, value] : object.items()) {
        if (key == "id") {
            auto v = read_text(value, "id");
            if (!v) return std::unexpected(v.error());
            entry.id = std::move(*v), has_id = true;
        } else if (key == "name") {
            auto v = read_name(value);
            if (!v) return std::unexpected(v.error());
            entry.name = std::move(*v);
        } else if (key == "state") {
            auto v = read_text(value, "state");
            if (!v) return std::unexpected(v.error());
            entry.state = std::move(*v), has_state = true;
        } else if (key == "detail") {
            auto v = read_text(value, "detail");
            if (!v) return std::unexpected(v.error());
            entry.detail = std::move(*v);
        } else if (key == "updated_at") {
            auto v = read_time(value);
            if (!v) return std::unexpected(v.error());
            entry.updated_at = *v;
        }
    }
    if (!has_id) return std::unexpected(std::string("missing \"id\""));
    if (!has_state) return std::unexpected(std::string("missing \"state\""));
    return entry;
}

EntryResult entry_from_array(const json& array) {
    if (array.size() < 3 || array.size() > 5) return std::unexpected(std::string("an entry list holds 3 to 5 values"));
    CustomOverrideEntry entry;
    auto id = read_text(array[0], "id");
    auto name = read_name(array[1]);
    auto state = read_text(array[2], "state");
    if (!id) return std::unexpected(id.error());
    if (!name) return std::unexpected(name.error());
    if (!state) return std::unexpected(state.error());
    entry.id = std::move(*id), entry.name = std::move(*name), entry.state = std::move(*state);
    if (array.size() > 3) {
        auto detail = read_text(array[3], "detail");
        if (!detail) return std::unexpected(detail.error());
        entry.detail = std::move(*detail);
    }
    if (array.size() > 4) {
        auto time = read_time(array[4]);
        if (!time) return std::unexpected(time.error());
        entry.updated_at = *time;
    }
    return entry;
}

std::optional<std::pair<fs::path, FileStamp>> find_override_file(const fs::path& home) {
    for (auto& path : override_file_locations(home))
        if (auto stamp = file_stamp(path)) return std::pair{path, *stamp};
    return std::nullopt;
}

}  // namespace

std::vector<fs::path> override_file_locations(const fs::path& home) {
    return common::status_override_files(common::base_folders(home));
}

std::expected<std::vector<CustomOverrideEntry>, std::string> parse_override_file(std::string_view text) {
    auto parsed = common::parse_json_strict(text);  // refuses a key given twice
    if (!parsed) return std::unexpected(parsed.error().describe());
    if (!parsed->is_array()) return std::unexpected(std::string("the top level must be an array"));
    std::vector<CustomOverrideEntry> entries;
    for (const auto& element : *parsed) {
        EntryResult entry = element.is_object() ? entry_from_object(element)
                            : element.is_array()
                                ? entry_from_array(element)
                                : EntryResult(std::unexpected(std::string("an entry must be an object")));
        if (!entry) return std::unexpected(entry.error());
        entries.push_back(std::move(*entry));
    }
    return entries;
}

void apply_status_overrides(StatusList& list, const fs::path& home, std::uint64_t now, OverrideCache& cache,
                            const std::map<std::string, std::uint64_t>& dismissals) {
    auto found = find_override_file(home);
    if (!found) return;
    const auto& [path, stamp] = *found;

    // A report from the future (a skewed clock, a typo) counts as written when we first saw
    // it; taken as it stands it would never expire and could never be dismissed.
    if (stamp != cache.stamp) {
        // Stored first: a file that fails is not read again until it changes.
        cache.stamp = stamp;
        cache.seen_at = now;
        auto text = common::read_file(path, kMaxOverrideFileBytes);
        if (text) {
            if (auto entries = parse_override_file(*text)) {
                for (auto& entry : *entries) entry.updated_at = std::min(entry.updated_at, now);
                cache.entries = std::move(*entries);
            }
        }
    }
    const std::uint64_t file_time = std::min(stamp.modified_ms, cache.seen_at);

    for (const auto& entry : cache.entries) {
        const std::uint64_t t = entry.updated_at != 0 ? entry.updated_at : file_time;
        const std::uint64_t age = now > t ? now - t : 0;
        if (entry.state == "attention") {
            auto dismissed = dismissals.find(entry.id);
            const std::uint64_t dismissed_at = dismissed != dismissals.end() ? dismissed->second : 0;
            if (age > kOverrideAttentionMaxAgeMs || dismissed_at >= t) continue;
        } else if (entry.state == "working") {
            if (age > kOverrideWorkingMaxAgeMs && t != 0) continue;
        }

        auto it = std::find_if(list.begin(), list.end(), [&](const AiToolStatus& s) { return s.id == entry.id; });
        if (it != list.end()) {
            it->state = entry.state;
            it->installed = true;
            it->updated_at = t;
            if (!entry.detail.empty()) it->detail = summarize_text(entry.detail, kDetailLimit);
        } else if (entry.state == "working" || entry.state == "attention") {
            AiToolStatus added;
            added.id = entry.id;
            added.name = entry.name.value_or(entry.id);
            added.state = entry.state;
            added.detail = summarize_text(entry.detail, kDetailLimit);
            added.updated_at = t;
            added.installed = true;
            list.push_back(std::move(added));
        }
    }
}

}  // namespace mizzlet::ai_monitor
