#include "cursor/state.hpp"

#include <limits>
#include <type_traits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/files.hpp"
#include "common/json.hpp"

namespace mizzlet::cursor {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

template <typename T>
ordered_json optional_json(const std::optional<T>& value) {
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

// A member that may be missing or null; any other type makes the whole record invalid.
template <typename T>
bool read_member(const json& object, const char* key, std::optional<T>& out) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    if constexpr (std::is_same_v<T, std::string>) {
        if (!it->is_string()) return false;
        out = it->get<std::string>();
    } else {
        if (!it->is_number_unsigned() || it->get<std::uint64_t>() > std::numeric_limits<T>::max()) return false;
        out = static_cast<T>(it->get<std::uint64_t>());
    }
    return true;
}

}  // namespace

common::Result<fs::path> resolve_app_data_dir(const shell::App& app) {
    auto dir = app.app_data_dir();
    if (!dir || dir->empty()) return std::unexpected(std::string("unknown path"));
    return *dir;
}

common::Result<fs::path> cursor_state_path(const shell::App& app) {
    auto dir = resolve_app_data_dir(app);
    if (!dir) return std::unexpected(dir.error());
    std::error_code ec;
    fs::create_directories(*dir, ec);
    return *dir / kStateFileName;
}

void prune_cursor_packs(const fs::path& folder, const std::optional<fs::path>& keep) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        // A link to a folder is not ours to follow: it stays, and so does what it points at.
        if (it->is_symlink(kind) || !it->is_directory(kind)) continue;
        if (keep && it->path() == *keep) continue;
        std::error_code removed;
        fs::remove_all(it->path(), removed);
    }
}

std::string write_cursor_state_json(const PersistedCursorState& state) {
    ordered_json out;
    out["active"] = state.active;
    out["packId"] = optional_json(state.pack_id);
    out["packName"] = optional_json(state.pack_name);
    out["sizeId"] = optional_json(state.size_id);
    out["sizePx"] = optional_json(state.size_px);
    out["activeDir"] = optional_json(state.active_dir);
    out["appliedAt"] = optional_json(state.applied_at);
    return out.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace);
}

PersistedCursorState read_cursor_state_json(std::string_view text) {
    auto parsed = common::parse_json_strict(text);
    if (!parsed || !parsed->is_object()) return {};
    const json& v = *parsed;
    auto active = v.find("active");
    if (active == v.end() || !active->is_boolean()) return {};
    PersistedCursorState state;
    state.active = active->get<bool>();
    if (!read_member(v, "packId", state.pack_id) || !read_member(v, "packName", state.pack_name) ||
        !read_member(v, "sizeId", state.size_id) || !read_member(v, "sizePx", state.size_px) ||
        !read_member(v, "activeDir", state.active_dir) || !read_member(v, "appliedAt", state.applied_at))
        return {};
    return state;
}

PersistedCursorState load_cursor_state(const shell::App& app) {
    auto path = cursor_state_path(app);
    if (!path) return {};
    auto text = common::read_file(*path, 1 << 20);
    if (!text) return {};
    return read_cursor_state_json(*text);
}

common::Result<void> save_cursor_state(const shell::App& app, const PersistedCursorState& state) {
    auto path = cursor_state_path(app);
    if (!path) return std::unexpected(fmt::format("无法保存指针状态: {}", path.error()));
    if (auto written = common::write_file_replacing(*path, write_cursor_state_json(state)); !written)
        return std::unexpected(fmt::format("无法保存指针状态 {}: {}", path->string(), written.error()));
    return {};
}

CursorThemeStatus cursor_status_from(const PersistedCursorState& state) {
    return {state.active, state.pack_id, state.pack_name, state.size_id, state.size_px, state.applied_at, std::nullopt};
}

CursorThemeStatus read_cursor_theme_status(const shell::App& app) { return cursor_status_from(load_cursor_state(app)); }

shell::ReplyValue cursor_status_to_json(const CursorThemeStatus& status) {
    ordered_json out;
    out["active"] = status.active;
    out["packId"] = optional_json(status.pack_id);
    out["packName"] = optional_json(status.pack_name);
    out["sizeId"] = optional_json(status.size_id);
    out["sizePx"] = optional_json(status.size_px);
    out["appliedAt"] = optional_json(status.applied_at);
    out["platform"] = "linux";
    out["supported"] = true;
    if (status.notice) out["notice"] = *status.notice;
    for (platform::DesktopCursorPart part : status.not_shown_on)
        out["notShownOn"].push_back(platform::desktop_cursor_part_key(part));
    return out;
}

namespace {

constexpr char kNoticeSeparator[] = "；";

common::Result<fs::path> notice_path(const shell::App& app) {
    auto dir = resolve_app_data_dir(app);
    if (!dir) return std::unexpected(dir.error());
    return *dir / kNoticeFileName;
}

common::Result<void> save_kept_notice(const fs::path& path, const std::optional<std::string>& text) {
    if (!text) {
        std::error_code ec;
        if (fs::remove(path, ec); ec) return std::unexpected(fmt::format("{}: {}", path.string(), ec.message()));
        return {};
    }
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    const std::string out = json{{"notice", *text}}.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace);
    if (auto written = common::write_file_replacing(path, out + "\n"); !written)
        return std::unexpected(fmt::format("{}: {}", path.string(), written.error()));
    return {};
}

}  // namespace

void add_notice(CursorThemeStatus& status, const std::string& text) {
    status.notice = status.notice ? *status.notice + kNoticeSeparator + text : text;
}

common::Result<void> keep_cursor_notice(const shell::App& app, const std::string& text) {
    auto path = notice_path(app);
    if (!path) return std::unexpected(path.error());
    const std::optional<std::string> kept = kept_cursor_notice(app);
    const std::string sep = kNoticeSeparator;
    if (kept && (sep + *kept + sep).find(sep + text + sep) != std::string::npos) return {};
    return save_kept_notice(*path, kept ? *kept + sep + text : text);
}

std::optional<std::string> kept_cursor_notice(const shell::App& app) {
    auto path = notice_path(app);
    if (!path) return std::nullopt;
    auto text = common::read_file(*path, 1 << 20);
    if (!text) return std::nullopt;
    auto parsed = common::parse_json_strict(*text);
    if (!parsed || !parsed->is_object() || !parsed->contains("notice") || !(*parsed)["notice"].is_string())
        return std::nullopt;
    std::string notice = (*parsed)["notice"].get<std::string>();
    if (notice.empty()) return std::nullopt;
    return notice;
}

common::Result<void> forget_cursor_notice(const shell::App& app, std::string_view shown) {
    auto path = notice_path(app);
    if (!path) return std::unexpected(path.error());
    const std::optional<std::string> kept = kept_cursor_notice(app);
    if (!kept || shown.empty()) return {};
    // Each text kept whole between separators; the one shown goes with one separator beside it.
    const std::string sep = kNoticeSeparator;
    const std::string wrapped = sep + *kept + sep;
    const auto at = wrapped.find(sep + std::string(shown) + sep);
    if (at == std::string::npos) return {};
    const std::string rest = wrapped.substr(0, at) + wrapped.substr(at + sep.size() + shown.size());
    if (rest.size() <= sep.size()) return save_kept_notice(*path, std::nullopt);
    return save_kept_notice(*path, rest.substr(sep.size(), rest.size() - 2 * sep.size()));
}

void emit_cursor_theme_changed(shell::App& app, const CursorThemeStatus& status) {
    (void)app.emit(kChangedEvent, cursor_status_to_json(status));
}

bool is_safe_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    return true;
}

}  // namespace mizzlet::cursor
