#include "platform/cursor/cursor_settings_store.hpp"

#include <fmt/format.h>

#include "common/files.hpp"
#include "common/json.hpp"
#include "platform/cursor/cursor_xcursor.hpp"

namespace mizzlet::platform {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr char kOldRegistryFile[] = "registry-hkcu.json";
constexpr char kOldDesktopBackupFile[] = "desktop-cursor-backup.json";

std::optional<std::uint32_t> as_u32(const json& value) {
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<std::uint32_t>(value.get<std::uint64_t>());
}

std::optional<json> read_json_file(const fs::path& path) {
    auto text = common::read_file(path, std::size_t(8) << 20);
    if (!text) return std::nullopt;
    auto parsed = common::parse_json_strict(*text);
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

std::optional<CursorSettings> read_settings(const json& value) {
    if (!value.is_object()) return std::nullopt;
    CursorSettings out;
    if (auto theme = value.find("theme"); theme != value.end() && !theme->is_null()) {
        if (!theme->is_object() || !theme->contains("name") || !(*theme)["name"].is_string()) return std::nullopt;
        auto size = theme->contains("size") ? as_u32((*theme)["size"]) : std::nullopt;
        if (!size) return std::nullopt;
        out.theme = OurCursorTheme{(*theme)["name"].get<std::string>(), *size};
    }
    if (auto earlier = value.find("earlier"); earlier != value.end() && !earlier->is_null()) {
        out.earlier = read_desktop_cursor_setting_json(*earlier);
        if (!out.earlier) return std::nullopt;
    }
    return out;
}

// The theme an earlier version made of the role files named under "Control Panel\Cursors":
// the folder of the first role, in role order, whose file is still there, at "CursorBaseSize".
std::optional<OurCursorTheme> theme_from_registry(const json& registry) {
    auto cursors = registry.find("Control Panel\\Cursors");
    if (cursors == registry.end() || !cursors->is_object()) return std::nullopt;
    auto data = [&](std::string_view name) -> const json* {
        auto value = cursors->find(std::string(name));
        if (value == cursors->end() || !value->is_object() || !value->contains("data")) return nullptr;
        return &(*value)["data"];
    };
    for (const XcursorRoleNames& role : xcursor_role_names()) {
        const json* path = data(role.value_name);
        const fs::path file = path && path->is_string() ? fs::path(path->get<std::string>()) : fs::path();
        std::error_code ec;
        if (!file.is_absolute() || !fs::is_regular_file(file, ec)) continue;
        const json* base = data("CursorBaseSize");
        return OurCursorTheme{cursor_theme_name_for(file.parent_path()), base ? as_u32(*base).value_or(32) : 32};
    }
    return std::nullopt;
}

}  // namespace

std::string cursor_theme_name_for(const fs::path& pack_dir) {
    std::string name;
    for (char c : pack_dir.filename().string())
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')
            name += c;
    return std::string(kOurThemePrefix) + (name.empty() ? "cursors" : name);
}

CursorSettings CursorSettingsStore::load() const {
    if (file_.empty()) return {};
    std::error_code ec;
    if (fs::symlink_status(file_, ec).type() == fs::file_type::not_found) {
        auto migrated = migrate();
        if (!migrated) return {};
        // Saved at once, so the old files are read this once only.
        (void)save(*migrated);
        return *migrated;
    }
    auto value = read_json_file(file_);
    return value ? read_settings(*value).value_or(CursorSettings{}) : CursorSettings{};
}

std::optional<CursorSettings> CursorSettingsStore::migrate() const {
    const fs::path old_registry = file_.parent_path() / kOldRegistryFile;
    const fs::path old_backup = file_.parent_path() / kOldDesktopBackupFile;
    std::error_code ec;
    if (!fs::exists(old_registry, ec) && !fs::exists(old_backup, ec)) return std::nullopt;
    // What cannot be read is nothing to move.
    auto registry = read_json_file(old_registry);
    auto backup = read_json_file(old_backup);
    CursorSettings out;
    if (registry && registry->is_object()) out.theme = theme_from_registry(*registry);
    if (backup) out.earlier = read_desktop_cursor_setting_json(*backup);
    return out;
}

common::Result<void> CursorSettingsStore::save(const CursorSettings& settings) const {
    if (file_.empty()) return std::unexpected(std::string("unknown path"));
    json out = {{"theme", nullptr}, {"earlier", nullptr}};
    if (settings.theme) out["theme"] = {{"name", settings.theme->name}, {"size", settings.theme->size}};
    if (settings.earlier) out["earlier"] = desktop_cursor_setting_json(*settings.earlier);
    std::error_code ec;
    fs::create_directories(file_.parent_path(), ec);
    auto written = common::write_file_replacing(
        file_, out.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace) + "\n", 0600);
    if (!written) return std::unexpected(fmt::format("{}: {}", file_.string(), written.error()));
    return {};
}

}  // namespace mizzlet::platform
