#include "platform/cursor_system.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "common/files.hpp"

namespace mizzlet::platform {

namespace fs = std::filesystem;

namespace {

// A role's value names a file of ours by its full path; an empty value is the system's cursor.
std::optional<std::string> role_path(const RegValues& values, std::string_view name) {
    auto it = values.find(name);
    if (it == values.end() || it->second.type == RegType::Dword || it->second.text.empty()) return std::nullopt;
    return it->second.text;
}

bool names_our_theme(const std::optional<DesktopCursorValues>& values) {
    return values && values->theme && values->theme->starts_with(kOurThemePrefix);
}

// A theme of ours found in place of the user's own is a leftover: the user's was the default.
std::optional<DesktopCursorValues> without_our_theme(std::optional<DesktopCursorValues> values) {
    if (names_our_theme(values)) values->theme.reset();
    return values;
}

}  // namespace

SystemCursors::SystemCursors(std::shared_ptr<RegistryStore> registry, SystemCursorPaths paths,
                             std::shared_ptr<DesktopCursorSettings> desktop, SystemCursorFaults faults)
    : registry_(std::move(registry)), paths_(std::move(paths)), desktop_(std::move(desktop)), faults_(std::move(faults)) {}

std::string SystemCursors::theme_name_for(const fs::path& pack_dir) {
    std::string name;
    for (char c : pack_dir.filename().string())
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') name += c;
    return std::string(kOurThemePrefix) + (name.empty() ? "cursors" : name);
}

std::vector<std::string> SystemCursors::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

common::Result<void> SystemCursors::set_cursor_size(std::uint32_t size) {
    std::lock_guard lock(mutex_);
    calls_.push_back(fmt::format("set_cursor_size {}", size));
    if (faults_.set_size)
        if (auto fault = faults_.set_size()) return std::unexpected(*fault);
    size_ = size;
    return {};
}

common::Result<void> SystemCursors::reload_cursors() {
    std::lock_guard lock(mutex_);
    calls_.emplace_back("reload");
    if (faults_.reload)
        if (auto fault = faults_.reload()) return std::unexpected(*fault);

    const RegValues values = registry_->values(kCursorsKey);
    std::vector<XcursorRole> roles;
    std::optional<fs::path> pack_dir;
    for (const XcursorRoleNames& role : xcursor_role_names()) {
        XcursorRole out{role.value_name, {}};
        if (auto path = role_path(values, role.value_name)) {
            // A file that is gone or unreadable leaves the role to the inherited theme.
            if (auto bytes = common::read_file(*path, std::size_t(64) << 20))
                if (auto frames = read_windows_cursor_frames(*bytes)) {
                    out.frames = std::move(*frames);
                    if (!pack_dir) pack_dir = fs::path(*path).parent_path();
                }
        }
        roles.push_back(std::move(out));
    }
    if (!pack_dir) {
        show_system_cursors();
        return {};
    }
    std::uint32_t size = 32;
    if (size_) size = *size_;
    else if (auto base = values.find("CursorBaseSize"); base != values.end() && base->second.type == RegType::Dword)
        size = base->second.dword;
    auto name = values.find("");
    const std::string theme = theme_name_for(*pack_dir);
    return show_theme(theme, std::move(roles), size,
                      name != values.end() && !name->second.text.empty() ? name->second.text : theme);
}

common::Result<void> SystemCursors::show_theme(const std::string& theme, std::vector<XcursorRole> roles,
                                               std::uint32_t size, const std::string& display_name) {
    // Never a relative path: without a home there is nowhere of the user's to write to.
    if (paths_.icons_dir.empty() || paths_.desktop_backup.empty()) return std::unexpected(std::string("unknown path"));
    const DesktopCursorSetting now = desktop_->read();
    DesktopCursorSetting before;
    std::error_code ec;
    if (auto kept = common::read_file(paths_.desktop_backup, 1 << 16); kept) {
        before = read_desktop_cursor_setting_json(*kept).value_or(DesktopCursorSetting{});
    } else {
        // The way back is kept before the desktop is touched; without it there is no change.
        before = {without_our_theme(now.gsettings), without_our_theme(now.x_resources)};
        fs::create_directories(paths_.desktop_backup.parent_path(), ec);
        auto written = common::write_file_replacing(paths_.desktop_backup, desktop_cursor_setting_json(before));
        if (!written) return std::unexpected(fmt::format("{}: {}", paths_.desktop_backup.string(), written.error()));
    }

    XcursorThemeInfo info;
    info.display_name = display_name;
    info.nominal_size = size;
    // Roles the pack has no file for come from the theme the user had.
    for (const auto& kept : {before.gsettings, before.x_resources})
        if (!info.inherits && kept && kept->theme) info.inherits = kept->theme;
    if (!info.inherits) info.inherits = "Adwaita";
    fs::create_directories(paths_.icons_dir, ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", paths_.icons_dir.string(), ec.message()));
    if (auto written = write_xcursor_theme(paths_.icons_dir / theme, info, roles); !written)
        return std::unexpected(fmt::format("{}: {}", (paths_.icons_dir / theme).string(), written.error()));
    if (!paths_.old_icons_dir.empty())
        if (auto linked = link_xcursor_theme(paths_.old_icons_dir, paths_.icons_dir / theme); !linked) return linked;

    const DesktopCursorValues ours{theme, static_cast<std::int32_t>(std::min<std::uint32_t>(size, 0x7FFFFFFF))};
    DesktopCursorSetting target;
    if (now.gsettings) target.gsettings = ours;
    if (now.x_resources) target.x_resources = ours;
    if (auto shown = desktop_->write(target); !shown) return shown;
    prune_themes(theme);
    return {};
}

void SystemCursors::show_system_cursors() {
    if (paths_.icons_dir.empty() || paths_.desktop_backup.empty()) return;
    std::error_code ec;
    if (auto kept = common::read_file(paths_.desktop_backup, 1 << 16); kept) {
        if (auto before = read_desktop_cursor_setting_json(*kept)) (void)desktop_->write(*before);
        fs::remove(paths_.desktop_backup, ec);
    } else {
        // No way back was kept, but a theme of ours is still set: the desktop's default it is.
        const DesktopCursorSetting now = desktop_->read();
        DesktopCursorSetting reset;
        if (names_our_theme(now.gsettings)) reset.gsettings = without_our_theme(now.gsettings);
        if (names_our_theme(now.x_resources)) reset.x_resources = without_our_theme(now.x_resources);
        if (reset.gsettings || reset.x_resources) (void)desktop_->write(reset);
    }
    prune_themes(std::nullopt);
}

void SystemCursors::prune_themes(std::optional<std::string_view> keep) {
    // The links first: none is left pointing at a deleted theme.
    if (!paths_.old_icons_dir.empty()) prune_xcursor_theme_links(paths_.old_icons_dir, paths_.icons_dir, keep);
    prune_xcursor_themes(paths_.icons_dir, keep);
}

std::vector<ShownCursors> SystemCursors::shown_on_desktop() {
    const DesktopCursorSetting now = desktop_->read();
    std::vector<ShownCursors> parts;
    auto add = [&](const std::optional<DesktopCursorValues>& values) {
        if (!values) return;
        ShownCursors shown{ShownCursorTheme::System, values->size};
        if (values->theme && values->theme->starts_with(kOurThemePrefix)) {
            shown.theme = ShownCursorTheme::Ours;
        } else if (values->theme && !values->theme->empty() && values->theme->find('/') == std::string::npos) {
            std::error_code ec;
            for (const fs::path& dir : {paths_.icons_dir, paths_.old_icons_dir})
                if (!dir.empty() && fs::is_directory(dir / *values->theme, ec)) shown.theme = ShownCursorTheme::Users;
        }
        parts.push_back(shown);
    };
    if (desktop_->gsettings_shared()) add(now.gsettings);
    add(now.x_resources);
    return parts;
}

}  // namespace mizzlet::platform
