#include "platform/cursor/cursor_system.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "common/files.hpp"
#include "platform/cursor/cursor_xcursor.hpp"

namespace mizzlet::platform {

namespace fs = std::filesystem;

namespace {

bool names_our_theme(const std::optional<DesktopCursorValues>& values) {
    return values && values->theme && values->theme->starts_with(kOurThemePrefix);
}

// A theme of ours found in place of the user's own is a leftover, its size ours too: the user's
// was the desktop's default.
std::optional<DesktopCursorValues> without_our_theme(std::optional<DesktopCursorValues> values) {
    if (names_our_theme(values)) *values = DesktopCursorValues{};
    return values;
}

// What the user had just before this installation, part by part: what the desktop holds now,
// exactly, unless it is a theme of ours or out of reach (then what was kept before, if anything
// was).
DesktopCursorSetting earlier_than_now(const DesktopCursorSetting& now,
                                      const std::optional<DesktopCursorSetting>& kept) {
    using Part = std::optional<DesktopCursorValues>;
    auto part = [](const Part& now_part, const Part& kept_part) {
        if (kept_part && (!now_part || names_our_theme(now_part))) return kept_part;
        return without_our_theme(now_part);
    };
    return {part(now.gsettings, kept ? kept->gsettings : Part()),
            part(now.x_resources, kept ? kept->x_resources : Part())};
}

}  // namespace

SystemCursors::SystemCursors(std::shared_ptr<CursorSettingsStore> store, SystemCursorPaths paths,
                             std::shared_ptr<DesktopCursorSettings> desktop)
    : store_(std::move(store)), paths_(std::move(paths)), desktop_(std::move(desktop)) {}

common::Result<Earlier> SystemCursors::keep_earlier() {
    auto stored = store_->read();
    if (!stored) return std::unexpected(stored.error());
    auto now = desktop_->read();
    if (!now) return std::unexpected(now.error());
    CursorSettings& settings = stored->settings;
    const DesktopCursorSetting earlier = earlier_than_now(*now, settings.earlier);
    // A part showing ours takes the kept setting, which a damaged file no longer holds.
    const Earlier kept = stored->damaged && (names_our_theme(now->gsettings) || names_our_theme(now->x_resources))
                             ? Earlier::Unreadable
                             : Earlier::Kept;
    if (settings.earlier == earlier && !stored->damaged) return kept;
    settings.earlier = earlier;
    if (auto saved = store_->save(settings); !saved) return std::unexpected(saved.error());
    return kept;
}

common::Result<void> SystemCursors::show(const std::vector<CursorRoleFile>& files, std::uint32_t size,
                                         const std::string& display_name) {
    // Never a relative path: without a home there is nowhere of the user's to write to.
    if (paths_.icons_dir.empty()) return std::unexpected(std::string("unknown path"));
    if (files.empty()) return std::unexpected(std::string("no cursor files"));
    auto read = store_->read();
    if (!read) return std::unexpected(read.error());
    CursorSettings settings = std::move(read->settings);
    // Saved with the theme below, before the desktop is touched.
    if (!settings.earlier) {
        auto before = desktop_->read();
        if (!before) return std::unexpected(before.error());
        settings.earlier = earlier_than_now(*before, std::nullopt);
    }

    std::vector<XcursorRole> roles;
    for (const XcursorRoleNames& role : xcursor_role_names()) {
        XcursorRole out{role.value_name, {}};
        auto file = std::find_if(files.rbegin(), files.rend(),
                                 [&](const CursorRoleFile& f) { return f.role == role.value_name; });
        // A file that is gone or unreadable leaves the role to the inherited theme.
        if (file != files.rend())
            if (auto bytes = common::read_file(file->file, std::size_t(64) << 20))
                if (auto frames = read_windows_cursor_frames(*bytes)) out.frames = std::move(*frames);
        roles.push_back(std::move(out));
    }
    XcursorThemeInfo info;
    info.display_name = display_name;
    info.nominal_size = size;
    // Roles the pack has no file for come from the theme the user had, where its name can stand
    // in the index file.
    for (const auto& kept : {settings.earlier->gsettings, settings.earlier->x_resources})
        if (!info.inherits && kept && kept->theme && !kept->theme->empty() && cursor_theme_name_ok(*kept->theme))
            info.inherits = kept->theme;
    if (!info.inherits) info.inherits = "Adwaita";

    const std::string theme = cursor_theme_name_for(files.front().file.parent_path());
    const fs::path theme_dir = paths_.icons_dir / theme;
    std::error_code ec;
    fs::create_directories(paths_.icons_dir, ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", paths_.icons_dir.string(), ec.message()));
    if (auto written = write_xcursor_theme(theme_dir, info, roles); !written)
        return std::unexpected(fmt::format("{}: {}", theme_dir.string(), written.error()));
    settings.theme = OurCursorTheme{theme, size};
    if (auto saved = store_->save(settings); !saved) return saved;
    if (!paths_.old_icons_dir.empty())
        if (auto linked = link_xcursor_theme(paths_.old_icons_dir, theme_dir); !linked) return linked;

    auto now = desktop_->read();
    if (!now) return std::unexpected(now.error());
    const DesktopCursorValues ours{theme, static_cast<std::int32_t>(std::min<std::uint32_t>(size, 0x7FFFFFFF))};
    DesktopCursorSetting target;
    if (now->gsettings) target.gsettings = ours;
    if (now->x_resources) target.x_resources = ours;
    if (auto shown = desktop_->write(target); !shown) return shown;
    prune_themes(theme);
    return {};
}

common::Result<WayBack> SystemCursors::show_earlier() {
    const auto stored = store_->read();
    if (!stored) return std::unexpected(stored.error());
    const CursorSettings& settings = stored->settings;
    auto now = desktop_->read();
    if (!now) return std::unexpected(now.error());
    // Only where the desktop still shows a theme of ours: the part kept for it, or the desktop's
    // default where nothing was kept (the theme is about to be removed).
    using Part = std::optional<DesktopCursorValues>;
    auto back_for = [](const Part& now_part, const Part& kept_part) -> Part {
        if (!names_our_theme(now_part)) return std::nullopt;
        return kept_part.value_or(DesktopCursorValues{});
    };
    const DesktopCursorSetting kept = settings.earlier.value_or(DesktopCursorSetting{});
    const DesktopCursorSetting back{back_for(now->gsettings, kept.gsettings),
                                    back_for(now->x_resources, kept.x_resources)};
    if (back.gsettings || back.x_resources)
        if (auto written = desktop_->write(back); !written) return std::unexpected(written.error());
    if (settings != CursorSettings{} || stored->damaged)
        if (auto saved = store_->save({}); !saved) return std::unexpected(saved.error());
    prune_themes(std::nullopt);
    if (stored->damaged) return WayBack::Unreadable;
    return settings.earlier ? WayBack::Kept : WayBack::NothingKept;
}

void SystemCursors::prune_themes(std::optional<std::string_view> keep) {
    if (paths_.icons_dir.empty()) return;
    // The links first: none is left pointing at a deleted theme.
    if (!paths_.old_icons_dir.empty()) prune_xcursor_theme_links(paths_.old_icons_dir, paths_.icons_dir, keep);
    prune_xcursor_themes(paths_.icons_dir, keep);
}

std::vector<ShownCursors> SystemCursors::shown_on_desktop() {
    const auto ours = store_->load().theme;
    auto now = desktop_->read();
    std::vector<ShownCursors> parts;
    if (!now) return parts;  // nothing known now: nothing to put right
    auto add = [&](const std::optional<DesktopCursorValues>& values) {
        if (!values) return;
        ShownCursors shown{ShownCursorTheme::Lost, values->size};
        if (ours && values->theme == ours->name) shown.theme = ShownCursorTheme::Ours;
        else if (values->theme && !values->theme->empty() && !names_our_theme(values))
            shown.theme = ShownCursorTheme::Users;
        parts.push_back(shown);
    };
    if (desktop_->gsettings_shared()) add(now->gsettings);
    add(now->x_resources);
    return parts;
}

}  // namespace mizzlet::platform
