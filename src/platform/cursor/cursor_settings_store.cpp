#include "platform/cursor/cursor_settings_store.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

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

constexpr std::size_t kMaxSettingsBytes = std::size_t(8) << 20;

std::optional<json> read_json_file(const fs::path& path) {
    auto text = common::read_file(path, kMaxSettingsBytes);
    if (!text) return std::nullopt;
    auto parsed = common::parse_json_strict(*text);
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

// Our own file: its JSON, none when it is found bad (no regular file, larger than any of ours,
// not JSON), or the error when it is there and cannot be read, which says nothing of what it
// holds.
common::Result<std::optional<json>> read_our_file(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // A link to nothing, or something other than a file: no way back can be in it.
    if (ec == std::errc::no_such_file_or_directory || (!ec && !fs::is_regular_file(status))) return std::nullopt;
    if (ec) return std::unexpected(fmt::format("{}: {}", path.string(), ec.message()));
    if (fs::file_size(path, ec) > kMaxSettingsBytes && !ec) return std::nullopt;
    auto text = common::read_file(path, kMaxSettingsBytes);
    if (!text) return std::unexpected(fmt::format("{}: {}", path.string(), text.error()));
    auto parsed = common::parse_json_strict(*text);
    if (!parsed) return std::nullopt;
    return std::optional<json>(std::move(*parsed));
}

constexpr std::array kParts{DesktopCursorPart::GSettings, DesktopCursorPart::XResources};

std::optional<std::vector<DesktopCursorPart>> read_parts(const json& value) {
    std::vector<DesktopCursorPart> parts;
    if (value.is_null()) return parts;
    if (!value.is_array()) return std::nullopt;
    for (const json& name : value) {
        auto part = std::find_if(kParts.begin(), kParts.end(),
                                 [&](DesktopCursorPart p) { return name == desktop_cursor_part_key(p); });
        if (part == kParts.end()) return std::nullopt;
        parts.push_back(*part);
    }
    return parts;
}

// The theme names and sizes of a settings record, checked before anything is taken from it: ours
// as what reaches a folder name and Xcursor, the user's kept values only as what the desktop
// could have held.
common::Result<void> check_values(const json& value) {
    auto check_size = [](const json& size, std::int64_t min, std::int64_t max) -> common::Result<void> {
        if (!size.is_number()) return {};  // not a size at all: a damaged file
        // An unsigned value past the signed range is read as unsigned: never a negative one here.
        const bool ok = size.is_number_unsigned() ? size.get<std::uint64_t>() <= static_cast<std::uint64_t>(max) &&
                                                        static_cast<std::int64_t>(size.get<std::uint64_t>()) >= min
                                                  : size.is_number_integer() && size.get<std::int64_t>() >= min &&
                                                        size.get<std::int64_t>() <= max;
        if (!ok) return std::unexpected(bad_cursor_size_text(size.dump(), min, max));
        return {};
    };
    if (!value.is_object()) return {};
    if (auto theme = value.find("theme"); theme != value.end() && theme->is_object()) {
        if (auto name = theme->find("name"); name != theme->end() && name->is_string())
            if (!cursor_theme_name_ok(name->get<std::string>()))
                return std::unexpected(bad_cursor_theme_name_text(name->get<std::string>()));
        if (auto size = theme->find("size"); size != theme->end())
            if (auto checked = check_size(*size, kMinCursorSize, kMaxCursorSize); !checked) return checked;
    }
    auto earlier = value.find("earlier");
    if (earlier == value.end() || !earlier->is_object()) return {};
    for (const char* key : {"gsettings", "xResources"}) {
        auto part = earlier->find(key);
        if (part == earlier->end() || !part->is_object()) continue;
        if (auto size = part->find("size"); size != part->end())
            if (auto checked = check_size(*size, INT32_MIN, INT32_MAX); !checked) return checked;
        auto theme = part->find("theme");
        if (theme == part->end() || !theme->is_string()) continue;
        DesktopCursorValues values{theme->get<std::string>(), std::nullopt};
        DesktopCursorSetting setting;
        (std::string_view(key) == "gsettings" ? setting.gsettings : setting.x_resources) = values;
        if (auto checked = check_desktop_cursor_setting(setting); !checked) return checked;
    }
    return {};
}

json settings_json(const CursorSettings& settings) {
    json out = {{"theme", nullptr}, {"earlier", nullptr}};
    if (settings.theme) {
        out["theme"] = {{"name", settings.theme->name}, {"size", settings.theme->size}};
        for (DesktopCursorPart part : settings.theme->not_shown_on)
            out["theme"]["notShownOn"].push_back(desktop_cursor_part_key(part));
        for (DesktopCursorPart part : settings.theme->unanswered_on)
            out["theme"]["unansweredOn"].push_back(desktop_cursor_part_key(part));
        for (DesktopCursorPart part : settings.theme->writing_on)
            out["theme"]["writingOn"].push_back(desktop_cursor_part_key(part));
    }
    if (settings.earlier) out["earlier"] = desktop_cursor_setting_json(*settings.earlier);
    return out;
}

std::optional<CursorSettings> read_settings(const json& value) {
    if (!value.is_object()) return std::nullopt;
    CursorSettings out;
    if (auto theme = value.find("theme"); theme != value.end() && !theme->is_null()) {
        if (!theme->is_object() || !theme->contains("name") || !(*theme)["name"].is_string()) return std::nullopt;
        auto size = theme->contains("size") ? as_u32((*theme)["size"]) : std::nullopt;
        if (!size) return std::nullopt;
        auto not_shown_on = read_parts(theme->value("notShownOn", json()));
        auto unanswered_on = read_parts(theme->value("unansweredOn", json()));
        auto writing_on = read_parts(theme->value("writingOn", json()));
        if (!not_shown_on || !unanswered_on || !writing_on) return std::nullopt;
        out.theme = OurCursorTheme{(*theme)["name"].get<std::string>(), *size, std::move(*not_shown_on),
                                   std::move(*unanswered_on), std::move(*writing_on)};
    }
    if (auto earlier = value.find("earlier"); earlier != value.end() && !earlier->is_null()) {
        out.earlier = read_desktop_cursor_setting_json(*earlier);
        if (!out.earlier) return std::nullopt;
    }
    return out;
}

// The theme an earlier version made of the role files named under "Control Panel\Cursors":
// the folder of the first role, in role order, whose file is still there, at "CursorBaseSize"
// (32 without one), as our file's "theme" record.
std::optional<json> theme_from_registry(const json& registry) {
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
        return json{{"name", cursor_theme_name_for(file.parent_path())},
                    {"size", base && base->is_number_unsigned() ? *base : json(32)}};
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

bool OurCursorTheme::shown_on(DesktopCursorPart part) const {
    return std::find(not_shown_on.begin(), not_shown_on.end(), part) == not_shown_on.end();
}

bool OurCursorTheme::answered_on(DesktopCursorPart part) const {
    return std::find(unanswered_on.begin(), unanswered_on.end(), part) == unanswered_on.end() && !writing(part);
}

bool OurCursorTheme::writing(DesktopCursorPart part) const {
    return std::find(writing_on.begin(), writing_on.end(), part) != writing_on.end();
}

common::Result<StoredCursorSettings> CursorSettingsStore::read() const {
    if (file_.empty()) return StoredCursorSettings{};
    std::error_code ec;
    const fs::file_type type = fs::symlink_status(file_, ec).type();
    // A folder on the way that cannot be looked into hides the file, whatever it holds.
    if (ec && ec != std::errc::no_such_file_or_directory)
        return std::unexpected(fmt::format("{}: {}", file_.string(), ec.message()));
    const bool moving_in = type == fs::file_type::not_found;
    std::optional<json> value;
    if (moving_in) {
        value = migrate();
    } else {
        auto ours = read_our_file(file_);
        if (!ours) return std::unexpected(ours.error());
        value = std::move(*ours);
    }
    // Old files that cannot be read are nothing to move; our own file is damaged.
    if (!value) return StoredCursorSettings{{}, !moving_in};
    if (auto checked = check_values(*value); !checked)
        return std::unexpected(fmt::format("{}: {}", file_.string(), checked.error()));
    const std::optional<CursorSettings> settings = read_settings(*value);
    // Saved at once, so the old files are read this once only.
    if (moving_in) (void)save(settings.value_or(CursorSettings{}));
    return StoredCursorSettings{settings.value_or(CursorSettings{}), !settings && !moving_in};
}

CursorSettings CursorSettingsStore::load() const {
    auto read = this->read();
    return read ? read->settings : CursorSettings{};
}

// The old files' values as a record of our file's shape, checked and read as ours are.
std::optional<json> CursorSettingsStore::migrate() const {
    const fs::path old_registry = file_.parent_path() / kOldRegistryFile;
    const fs::path old_backup = file_.parent_path() / kOldDesktopBackupFile;
    std::error_code ec;
    if (!fs::exists(old_registry, ec) && !fs::exists(old_backup, ec)) return std::nullopt;
    // What cannot be read is nothing to move.
    auto registry = read_json_file(old_registry);
    auto backup = read_json_file(old_backup);
    json out = {{"theme", nullptr}, {"earlier", nullptr}};
    if (registry && registry->is_object())
        if (auto theme = theme_from_registry(*registry)) out["theme"] = std::move(*theme);
    // Taken as it stands (its values are checked with ours); a shape of its own reads as none.
    if (backup && read_desktop_cursor_setting_json(*backup)) out["earlier"] = std::move(*backup);
    return out;
}

common::Result<void> CursorSettingsStore::save(const CursorSettings& settings) const {
    if (file_.empty()) return std::unexpected(std::string("unknown path"));
    const json out = settings_json(settings);
    std::error_code ec;
    fs::create_directories(file_.parent_path(), ec);
    auto written = common::write_file_replacing(
        file_, out.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace) + "\n", 0600);
    if (!written) return std::unexpected(fmt::format("{}: {}", file_.string(), written.error()));
    return {};
}

}  // namespace mizzlet::platform
