#include "platform/cursor/cursor_system.hpp"

#include <algorithm>
#include <functional>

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

std::optional<std::uint32_t> size_of(const std::optional<OurCursorTheme>& theme) {
    return theme ? std::optional(theme->size) : std::nullopt;
}

// Which of a part's values a theme of ours set: both where it names one of our themes (a size
// the user set on it goes with it), else the size alone where it is still the size we set.
DesktopCursorKeys ours_in(const DesktopCursorValues& values, std::optional<std::uint32_t> our_size) {
    if (names_our_theme(values)) return {};
    return {false, our_size && values.size && static_cast<std::int64_t>(*values.size) == *our_size};
}

// What the user had just before this installation, part by part: what the desktop holds now,
// exactly, but for what a theme of ours set there, which takes the value kept before (or the
// desktop's default); a part out of reach keeps what was kept.
DesktopCursorSetting earlier_than_now(const DesktopCursorSetting& now, const std::optional<DesktopCursorSetting>& kept,
                                      std::optional<std::uint32_t> our_size) {
    using Part = std::optional<DesktopCursorValues>;
    auto part = [our_size](const Part& now_part, const Part& kept_part) -> Part {
        if (!now_part) return kept_part;
        const DesktopCursorKeys ours = ours_in(*now_part, our_size);
        const DesktopCursorValues back = kept_part.value_or(DesktopCursorValues{});
        return DesktopCursorValues{ours.theme ? back.theme : now_part->theme, ours.size ? back.size : now_part->size};
    };
    return {part(now.gsettings, kept ? kept->gsettings : Part()),
            part(now.x_resources, kept ? kept->x_resources : Part())};
}

}  // namespace

SystemCursors::SystemCursors(std::shared_ptr<CursorSettingsStore> store, SystemCursorPaths paths,
                             std::shared_ptr<DesktopCursorSettings> desktop)
    : store_(std::move(store)), paths_(std::move(paths)), desktop_(std::move(desktop)) {}

common::Result<KeptEarlier> SystemCursors::keep_earlier() {
    auto stored = store_->read();
    if (!stored) return std::unexpected(stored.error());
    auto now = desktop_->read();
    if (!now) return std::unexpected(now.error());
    CursorSettings& settings = stored->settings;
    const DesktopCursorSetting earlier = earlier_than_now(*now, settings.earlier, size_of(settings.theme));
    // A part showing ours takes the kept setting, which a damaged file no longer holds.
    const Earlier kept = stored->damaged && (names_our_theme(now->gsettings) || names_our_theme(now->x_resources))
                             ? Earlier::Unreadable
                             : Earlier::Kept;
    if (settings.earlier == earlier && !stored->damaged) return KeptEarlier{kept, *now};
    settings.earlier = earlier;
    if (auto saved = store_->save(settings); !saved) return std::unexpected(saved.error());
    return KeptEarlier{kept, *now};
}

common::Result<OurCursorTheme> SystemCursors::make_theme(const std::vector<CursorRoleFile>& files, std::uint32_t size,
                                                         const std::string& display_name) {
    // Never a relative path: without a home there is nowhere of the user's to write to.
    if (paths_.icons_dir.empty()) return std::unexpected(std::string("unknown path"));
    if (files.empty()) return std::unexpected(std::string("no cursor files"));
    auto read = store_->read();
    if (!read) return std::unexpected(read.error());
    if (read->damaged) return std::unexpected(fmt::format("{}: 无法读取保存的指针设置", store_->file().string()));
    CursorSettings settings = std::move(read->settings);
    // Saved with the theme below, before the desktop is touched.
    if (!settings.earlier) {
        auto before = desktop_->read();
        if (!before) return std::unexpected(before.error());
        settings.earlier = earlier_than_now(*before, std::nullopt, size_of(settings.theme));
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
    // What this call made goes with its failure; a theme of that name from before stays (its
    // files rewritten are the same pack's at the same size).
    auto fail = [&](std::string error) -> common::Result<OurCursorTheme> {
        if (!settings.theme || settings.theme->name != theme)
            remove_xcursor_theme(paths_.icons_dir, paths_.old_icons_dir, theme);
        return std::unexpected(std::move(error));
    };
    std::error_code ec;
    fs::create_directories(paths_.icons_dir, ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", paths_.icons_dir.string(), ec.message()));
    if (auto written = write_xcursor_theme(theme_dir, info, roles); !written)
        return fail(fmt::format("{}: {}", theme_dir.string(), written.error()));
    if (!paths_.old_icons_dir.empty())
        if (auto linked = link_xcursor_theme(paths_.old_icons_dir, theme_dir); !linked) return fail(linked.error());
    // Until show() has looked, a part that did not take the last theme is taken not to take this
    // one either (the same session), and one whose write got no answer (or went out as the
    // program ended) may still take that one: a start after an end in between then decides as
    // show() would.
    CursorSettings made = settings;
    made.theme = settings.theme ? OurCursorTheme{theme, size, settings.theme->not_shown_on,
                                                 settings.theme->unanswered_on, settings.theme->writing_on}
                                : OurCursorTheme{theme, size};
    if (auto saved = store_->save(made); !saved) return fail(saved.error());
    return *made.theme;
}

common::Result<Shown> SystemCursors::show(const OurCursorTheme& theme, const DesktopCursorSetting& seen, ShowOn on) {
    const DesktopCursorValues ours{theme.name,
                                   static_cast<std::int32_t>(std::min<std::uint32_t>(theme.size, 0x7FFFFFFF))};
    // What a part holding `now` gets.
    auto wanted = [&](DesktopCursorPart part, const DesktopCursorValues& now) {
        if (on == ShowOn::EveryPart) return DesktopCursorKeys{};
        return !theme.shown_on(part) || !theme.answered_on(part) || now.theme == theme.name
                   ? kNoCursorKeys
                   : DesktopCursorKeys{true, !now.size || ours_in(now, theme.size).size};
    };
    const bool others_see_gsettings = desktop_->gsettings_shared();
    // GSettings' service may take the write after this process has ended (a stopped dconf
    // service: the session bus keeps the write for it). That it goes out is on disk before it
    // does, so a start after an end while it waits knows that it may still land.
    std::vector<DesktopCursorPart> writing_on;
    if (seen.gsettings && others_see_gsettings && wanted(DesktopCursorPart::GSettings, *seen.gsettings).any())
        writing_on.push_back(DesktopCursorPart::GSettings);
    if (!writing_on.empty())
        if (auto saved = update_theme(theme.name, [&](OurCursorTheme& kept) { kept.writing_on = writing_on; }); !saved)
            return std::unexpected(saved.error());
    bool overtaken = false;
    std::vector<DesktopCursorPart> written;
    auto keys = [&](DesktopCursorPart part, const DesktopCursorValues& now) {
        const auto& then = part == DesktopCursorPart::GSettings ? seen.gsettings : seen.x_resources;
        if (then != now) {
            overtaken = true;
            return kNoCursorKeys;
        }
        const DesktopCursorKeys out = wanted(part, now);
        if (out.any()) written.push_back(part);
        return out;
    };
    const auto written_out = desktop_->write({ours, ours}, keys);
    // The write has its answer: the mark goes, and a part left without one is kept as such.
    auto answered = [&](OurCursorTheme& kept) {
        kept.writing_on.clear();
        if (written_out)
            for (DesktopCursorPart part : written_out->unanswered)
                if (std::find(kept.unanswered_on.begin(), kept.unanswered_on.end(), part) == kept.unanswered_on.end())
                    kept.unanswered_on.push_back(part);
    };
    if (!written_out || overtaken) {
        if (!writing_on.empty()) (void)update_theme(theme.name, answered);
        if (!written_out) return std::unexpected(written_out.error());
        return Shown{Showing::Overtaken, {}, std::nullopt};
    }

    // Each part as the write left it: one that still holds just what it held did not keep it,
    // unless its write got no answer: that one may take it yet, and counts as showing it.
    Shown shown;
    std::vector<DesktopCursorPart> unanswered_on;
    bool anywhere = false;
    auto look = [&](DesktopCursorPart part, const std::optional<DesktopCursorValues>& then,
                    const std::optional<DesktopCursorValues>& now) {
        if (!then || (part == DesktopCursorPart::GSettings && !others_see_gsettings)) return;
        const bool was_written = std::find(written.begin(), written.end(), part) != written.end();
        // Not written: it shows the theme already, did not take it before, or has had no answer.
        const bool unanswered = was_written ? std::find(written_out->unanswered.begin(), written_out->unanswered.end(),
                                                        part) != written_out->unanswered.end()
                                            : !theme.answered_on(part);
        const bool kept_its_own =
            was_written ? now && now->theme != theme.name && *now == *then : !theme.shown_on(part);
        if (unanswered) unanswered_on.push_back(part);
        else if (kept_its_own) shown.not_shown_on.push_back(part);
        if (unanswered || !kept_its_own) anywhere = true;
    };
    look(DesktopCursorPart::GSettings, seen.gsettings, written_out->after.gsettings);
    look(DesktopCursorPart::XResources, seen.x_resources, written_out->after.x_resources);
    if (!anywhere) {
        if (!writing_on.empty()) (void)update_theme(theme.name, answered);
        shown.showing = Showing::Nowhere;
        return shown;
    }
    if (auto saved = update_theme(theme.name,
                                  [&](OurCursorTheme& kept) {
                                      kept.not_shown_on = shown.not_shown_on;
                                      kept.unanswered_on = unanswered_on;
                                      kept.writing_on.clear();
                                  });
        !saved)
        shown.unsaved = saved.error();
    prune_themes(theme.name);
    return shown;
}

common::Result<void> SystemCursors::update_theme(std::string_view name,
                                                 const std::function<void(OurCursorTheme&)>& change) {
    auto stored = store_->read();
    if (!stored) return std::unexpected(stored.error());
    auto& kept = stored->settings.theme;
    if (!kept || kept->name != name) return {};
    OurCursorTheme changed = *kept;
    change(changed);
    if (changed == *kept) return {};
    kept = std::move(changed);
    return store_->save(stored->settings);
}

void SystemCursors::unmake_theme(const std::optional<OurCursorTheme>& before, std::string_view made) {
    if (auto stored = store_->read(); stored && !stored->damaged && stored->settings.theme != before) {
        stored->settings.theme = before;
        (void)store_->save(stored->settings);
    }
    if (!before || before->name != made) remove_xcursor_theme(paths_.icons_dir, paths_.old_icons_dir, made);
}

common::Result<WayBack> SystemCursors::show_earlier(std::optional<std::uint32_t> our_size) {
    const auto stored = store_->read();
    if (!stored) return std::unexpected(stored.error());
    const CursorSettings& settings = stored->settings;
    if (settings.theme) our_size = settings.theme->size;
    // The part kept for it, or the desktop's default where nothing was kept (the theme is about
    // to be removed), only over what a theme of ours set there when it is written.
    const DesktopCursorSetting kept = settings.earlier.value_or(DesktopCursorSetting{});
    const DesktopCursorSetting back{kept.gsettings.value_or(DesktopCursorValues{}),
                                    kept.x_resources.value_or(DesktopCursorValues{})};
    WayBack way_back{false, stored->damaged, std::nullopt};
    auto ours = [&way_back, &settings, &back, our_size](DesktopCursorPart part, const DesktopCursorValues& now) {
        const auto& theme = settings.theme;
        DesktopCursorKeys keys = ours_in(now, our_size);
        // A part that kept its own value when ours was written: only ours showing there after
        // all goes.
        if (theme && !theme->shown_on(part) && !names_our_theme(now)) keys = kNoCursorKeys;
        // A part whose write of ours got no answer may take it yet: still showing the user's
        // values, it gets them again, which its service then takes after ours.
        if (theme && !theme->answered_on(part) &&
            now == (part == DesktopCursorPart::GSettings ? back.gsettings : back.x_resources))
            keys = DesktopCursorKeys{};
        way_back.written = way_back.written || keys.any();
        return keys;
    };
    auto written = desktop_->write(back, ours);
    if (!written) return std::unexpected(written.error());
    // The desktop is back: a store that cannot forget only keeps a way back nothing shows. Where
    // a write of ours got no answer, it may still land, after this one was read and before this
    // one is taken: the way back stays for the guard to write again then.
    const bool late_ours_possible =
        !written->unanswered.empty() ||
        (settings.theme && (!settings.theme->unanswered_on.empty() || !settings.theme->writing_on.empty()));
    const CursorSettings left = late_ours_possible ? CursorSettings{std::nullopt, settings.earlier} : CursorSettings{};
    if (settings != left || stored->damaged)
        if (auto saved = store_->save(left); !saved) way_back.unsaved = saved.error();
    prune_themes(std::nullopt);
    return way_back;
}

void SystemCursors::settle_unanswered(const DesktopCursorSetting& now, OurCursorTheme& ours) {
    auto stored = store_->read();
    if (!stored || stored->damaged || !stored->settings.theme || stored->settings.theme->name != ours.name) return;
    const DesktopCursorSetting back = stored->settings.earlier.value_or(DesktopCursorSetting{});
    auto settled = [&](DesktopCursorPart part) {
        const bool gsettings = part == DesktopCursorPart::GSettings;
        const auto& values = gsettings ? now.gsettings : now.x_resources;
        return !values || *values != (gsettings ? back.gsettings : back.x_resources).value_or(DesktopCursorValues{});
    };
    OurCursorTheme& kept = *stored->settings.theme;
    if (std::erase_if(kept.unanswered_on, settled) + std::erase_if(kept.writing_on, settled) == 0) return;
    ours.unanswered_on = kept.unanswered_on;
    ours.writing_on = kept.writing_on;
    (void)store_->save(stored->settings);  // else the next look settles it again
}

void SystemCursors::prune_themes(std::optional<std::string_view> keep) {
    if (paths_.icons_dir.empty()) return;
    // The links first: none is left pointing at a deleted theme.
    if (!paths_.old_icons_dir.empty()) prune_xcursor_theme_links(paths_.old_icons_dir, paths_.icons_dir, keep);
    prune_xcursor_themes(paths_.icons_dir, keep);
}

std::optional<ShownOnDesktop> SystemCursors::shown_on_desktop() {
    auto ours = store_->load().theme;
    auto now = desktop_->read();
    if (!now) return std::nullopt;
    if (ours && (!ours->unanswered_on.empty() || !ours->writing_on.empty())) settle_unanswered(*now, *ours);
    ShownOnDesktop shown{*now, {}};
    auto add = [&](DesktopCursorPart where, const std::optional<DesktopCursorValues>& values) {
        // A part whose write went out as the program ended counts as it shows: the installation
        // was cut short there, and nobody was told that it showed the pack.
        if (!values || (ours && (!ours->shown_on(where) || (!ours->answered_on(where) && !ours->writing(where)))))
            return;
        ShownCursors part{where, ShownCursorTheme::Users, values->size};
        if (ours && values->theme == ours->name) part.theme = ShownCursorTheme::Ours;
        else if (names_our_theme(values)) part.theme = ShownCursorTheme::OlderOurs;
        else if (!values->theme || values->theme->empty()) part.theme = ShownCursorTheme::Unnamed;
        shown.parts.push_back(part);
    };
    if (desktop_->gsettings_shared()) add(DesktopCursorPart::GSettings, now->gsettings);
    add(DesktopCursorPart::XResources, now->x_resources);
    return shown;
}

}  // namespace mizzlet::platform
