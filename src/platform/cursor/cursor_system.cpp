#include "platform/cursor/cursor_system.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "common/files.hpp"
#include "platform/cursor/cursor_xcursor.hpp"

namespace mizzlet::platform {

namespace fs = std::filesystem;

namespace {

bool names_our_theme(const DesktopCursorValues& values) {
    return values.theme && values.theme->starts_with(kOurThemePrefix);
}
bool names_our_theme(const std::optional<DesktopCursorValues>& values) { return values && names_our_theme(*values); }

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

common::Result<OurCursorTheme> SystemCursors::make_theme(const std::vector<CursorRoleFile>& files, std::uint32_t size,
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
    if (auto saved = store_->save(settings); !saved) return std::unexpected(saved.error());
    if (!paths_.old_icons_dir.empty())
        if (auto linked = link_xcursor_theme(paths_.old_icons_dir, theme_dir); !linked)
            return std::unexpected(linked.error());
    return *settings.theme;
}

common::Result<bool> SystemCursors::show(const OurCursorTheme& theme, const std::optional<DesktopCursorSetting>& seen) {
    const DesktopCursorValues ours{theme.name,
                                   static_cast<std::int32_t>(std::min<std::uint32_t>(theme.size, 0x7FFFFFFF))};
    bool overtaken = false;
    DesktopCursorPartTest as_seen;
    if (seen)
        as_seen = [&](DesktopCursorPart part, const DesktopCursorValues& now) {
            const auto& then = part == DesktopCursorPart::GSettings ? seen->gsettings : seen->x_resources;
            overtaken = overtaken || then != now;
            return then == now;
        };
    if (auto shown = desktop_->write({ours, ours}, as_seen); !shown) return std::unexpected(shown.error());
    if (overtaken) return false;
    prune_themes(theme.name);
    return true;
}

common::Result<WayBack> SystemCursors::show_earlier() {
    const auto stored = store_->read();
    if (!stored) return std::unexpected(stored.error());
    const CursorSettings& settings = stored->settings;
    // The part kept for it, or the desktop's default where nothing was kept (the theme is about
    // to be removed), only where the part still shows a theme of ours when it is written.
    const DesktopCursorSetting kept = settings.earlier.value_or(DesktopCursorSetting{});
    const DesktopCursorSetting back{kept.gsettings.value_or(DesktopCursorValues{}),
                                    kept.x_resources.value_or(DesktopCursorValues{})};
    WayBack way_back{false, stored->damaged};
    auto shows_ours = [&way_back](DesktopCursorPart, const DesktopCursorValues& now) {
        const bool ours = names_our_theme(now);
        way_back.written = way_back.written || ours;
        return ours;
    };
    if (auto written = desktop_->write(back, shows_ours); !written) return std::unexpected(written.error());
    if (settings != CursorSettings{} || stored->damaged)
        if (auto saved = store_->save({}); !saved) return std::unexpected(saved.error());
    prune_themes(std::nullopt);
    return way_back;
}

void SystemCursors::prune_themes(std::optional<std::string_view> keep) {
    if (paths_.icons_dir.empty()) return;
    // The links first: none is left pointing at a deleted theme.
    if (!paths_.old_icons_dir.empty()) prune_xcursor_theme_links(paths_.old_icons_dir, paths_.icons_dir, keep);
    prune_xcursor_themes(paths_.icons_dir, keep);
}

std::optional<ShownOnDesktop> SystemCursors::shown_on_desktop() {
    const auto ours = store_->load().theme;
    auto now = desktop_->read();
    if (!now) return std::nullopt;
    ShownOnDesktop shown{*now, {}};
    auto add = [&](const std::optional<DesktopCursorValues>& values) {
        if (!values) return;
        ShownCursors part{ShownCursorTheme::Users, values->size};
        if (ours && values->theme == ours->name) part.theme = ShownCursorTheme::Ours;
        else if (names_our_theme(values)) part.theme = ShownCursorTheme::OlderOurs;
        else if (!values->theme || values->theme->empty()) part.theme = ShownCursorTheme::Unnamed;
        shown.parts.push_back(part);
    };
    if (desktop_->gsettings_shared()) add(now->gsettings);
    add(now->x_resources);
    return shown;
}

}  // namespace mizzlet::platform
