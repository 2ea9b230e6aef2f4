#include "cursor/guard.hpp"

#include <algorithm>
#include <thread>
#include <vector>

#include <pthread.h>

#include <fmt/format.h>

#include "cursor/cursor_files.hpp"
#include "cursor/scheme.hpp"
#include "cursor/state.hpp"

namespace mizzlet::cursor {

namespace fs = std::filesystem;

namespace {

bool holds_normal_file(const fs::path& dir) {
    std::error_code ec;
    return !fs::is_symlink(dir, ec) && fs::is_directory(dir, ec) && fs::is_regular_file(dir / "normal.ani", ec);
}

// The installed pack's folder, by the names the state gives, then by a look through the
// folder; names from the state file never lead outside it.
std::optional<fs::path> find_pack_folder(const fs::path& packs, const PersistedCursorState& state) {
    std::vector<std::string> names;
    if (state.active_dir) names.push_back(*state.active_dir);
    if (state.pack_id && state.size_px) names.push_back(fmt::format("{}_{}px", *state.pack_id, *state.size_px));
    if (state.pack_id && state.size_id) names.push_back(fmt::format("{}_{}", *state.pack_id, *state.size_id));
    for (const std::string& name : names)
        if (is_safe_name(name) && holds_normal_file(packs / name)) return packs / name;
    if (!state.pack_id) return std::nullopt;
    const std::string prefix = *state.pack_id + "_";
    std::error_code ec;
    for (fs::directory_iterator it(packs, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (is_safe_name(name) && name.starts_with(prefix) && holds_normal_file(it->path())) return it->path();
    }
    return std::nullopt;
}

}  // namespace

std::string size_id_for(std::uint32_t size) {
    switch (size) {
        case 36: return "xs";
        case 48: return "sm";
        case 64: return "md";
        case 84: return "lg";
        default: return "custom";
    }
}

namespace {

// A desktop that changes under every decision is left to the check its next change brings.
constexpr int kDecisionsPerCheck = 3;

// The pack written back from its folder at our size, on the parts that lost its theme and still
// hold what `seen` says; `record` is the state to keep.
RecheckOutcome reapply_pack(shell::App& app, CursorServices& services, const PersistedCursorState& state,
                            const PersistedCursorState& record, std::uint32_t size,
                            const platform::DesktopCursorSetting& seen) {
    auto data_dir = resolve_app_data_dir(app);
    if (!data_dir) return RecheckOutcome::NoPackFolder;
    auto pack_dir = find_pack_folder(*data_dir / kPacksFolderName, state);
    if (!pack_dir) return RecheckOutcome::NoPackFolder;

    std::vector<platform::CursorRoleFile> files;
    for (const CursorRole& role : CURSOR_ROLES) {
        const fs::path file = *pack_dir / (std::string(role.state_id) + ".ani");
        std::error_code ec;
        if (fs::is_regular_file(file, ec)) files.push_back({std::string(role.name), file});
    }
    if (files.empty()) return RecheckOutcome::NoRoleFiles;

    const std::string name = fmt::format("Mizzlet {}", state.pack_name.value_or("Custom"));
    auto shown = show_cursor_scheme(app, services, name, files, size, record, seen, platform::ShowOn::PartsThatLostIt);
    if (!shown || shown->showing == platform::Showing::Nowhere) return RecheckOutcome::WriteFailed;
    if (shown->showing == platform::Showing::Overtaken) return RecheckOutcome::Overtaken;
    if (record != state) emit_cursor_theme_changed(app, read_cursor_theme_status(app));
    return RecheckOutcome::Reapplied;
}

// A part the user chose: a theme of theirs, or GSettings' theme reset (nobody resets that key but
// on purpose). An `xrdb -load` replaces the X resources whole and drops our line with the rest:
// nobody chose the default there. A part that never showed our theme (it kept its own value
// when ours was written) is not among the parts: what it holds is nobody's answer to the pack.
bool users_choice(const platform::ShownCursors& part) {
    using platform::ShownCursorTheme;
    return part.theme == ShownCursorTheme::Users ||
           (part.theme == ShownCursorTheme::Unnamed && part.part == platform::DesktopCursorPart::GSettings);
}

// The pack lets go: a restore nobody waits for (the studio may be closed).
RecheckOutcome release(shell::App& app, CursorServices& services) {
    return restore_cursor_scheme_unattended(app, services) ? RecheckOutcome::Released : RecheckOutcome::WriteFailed;
}

// One decision on the desktop as read now, and what follows from it.
RecheckOutcome decide(shell::App& app, CursorServices& services) {
    using platform::ShownCursors;
    using platform::ShownCursorTheme;
    const PersistedCursorState state = load_cursor_state(app);
    const auto ours = services.system->store().load().theme;
    const auto shown = services.system->shown_on_desktop();
    auto any_part = [&shown](auto test) {
        return shown && std::any_of(shown->parts.begin(), shown->parts.end(), test);
    };
    if (!state.active) {
        // A theme of ours in the store or on the desktop with no pack active: a restore or an
        // installation ended between its steps.
        const bool left = ours || any_part([](const ShownCursors& part) {
                              return part.theme == ShownCursorTheme::Ours || part.theme == ShownCursorTheme::OlderOurs;
                          });
        if (!left) return shown ? RecheckOutcome::NotActive : RecheckOutcome::DesktopUnknown;
        return release(app, services);
    }
    if (!shown) return RecheckOutcome::DesktopUnknown;
    // The user's choice stays; what ours set beside it goes back with it.
    if (any_part(users_choice)) return release(app, services);
    // Our theme holds one size, which libXcursor gives for any size asked: a size the user set
    // stays as set, and the record follows it, as near as the studio draws (32..144). A part that
    // lost our theme gets our size only where its size was ours, or none.
    const std::uint32_t our_size = ours ? ours->size : cursor_base_size(state.size_px.value_or(64));
    std::optional<std::uint32_t> users_size;
    for (const ShownCursors& part : shown->parts)
        if (!users_size && part.theme != ShownCursorTheme::OlderOurs && part.size && *part.size > 0 &&
            static_cast<std::uint32_t>(*part.size) != our_size)
            users_size = static_cast<std::uint32_t>(*part.size);
    PersistedCursorState record = state;
    const std::uint32_t size = cursor_base_size(users_size.value_or(our_size));
    if (cursor_base_size(state.size_px.value_or(our_size)) != size) {
        record.size_px = size;
        record.size_id = size_id_for(size);
    }
    if (any_part([](const ShownCursors& part) { return part.theme != ShownCursorTheme::Ours; }))
        return reapply_pack(app, services, state, record, our_size, shown->setting);
    if (record == state) return RecheckOutcome::ThemeInPlace;
    if (!save_cursor_state(app, record)) return RecheckOutcome::WriteFailed;
    emit_cursor_theme_changed(app, read_cursor_theme_status(app));
    return RecheckOutcome::SizeFollowed;
}

}  // namespace

RecheckOutcome recheck_cursor_pack(shell::App& app, CursorServices& services) {
    RecheckOutcome outcome = RecheckOutcome::Overtaken;
    for (int decision = 0; decision < kDecisionsPerCheck && outcome == RecheckOutcome::Overtaken; ++decision)
        outcome = decide(app, services);
    return outcome;
}

RecheckOutcome check_cursor_pack_at_start(shell::App& app, CursorServices& services) {
    const RecheckOutcome outcome = recheck_cursor_pack(app, services);
    const bool settled = outcome == RecheckOutcome::NotActive || outcome == RecheckOutcome::ThemeInPlace ||
                         outcome == RecheckOutcome::SizeFollowed || outcome == RecheckOutcome::Reapplied ||
                         outcome == RecheckOutcome::Released;
    auto data_dir = resolve_app_data_dir(app);
    if (!settled || !data_dir) return outcome;
    // The desktop shows what the record says: whatever else of ours lies about was left by a job
    // cut short.
    const PersistedCursorState state = load_cursor_state(app);
    const fs::path packs = *data_dir / kPacksFolderName;
    const std::optional<fs::path> pack = state.active ? find_pack_folder(packs, state) : std::nullopt;
    if (!state.active || pack) prune_cursor_packs(packs, pack);
    const auto theme = services.system->store().load().theme;
    services.system->prune_themes(theme ? std::optional<std::string_view>(theme->name) : std::nullopt);
    return outcome;
}

RecheckOutcome guard_after_change(shell::App& app, CursorServices& services, const GuardDeps& deps) {
    if (deps.sleep) deps.sleep(kGuardSettle);
    else std::this_thread::sleep_for(kGuardSettle);
    auto check = services.jobs.submit([&app, &services] { return recheck_cursor_pack(app, services); });
    try {
        return check.get();
    } catch (...) {
        // Under a limit on threads the queue may find none for the check: the guard goes on.
        return RecheckOutcome::NotRun;
    }
}

void cursor_guard_loop(shell::App& app, std::shared_ptr<CursorServices> services, GuardDeps deps) {
    // The system shows at most 15 bytes of a thread's name.
    pthread_setname_np(pthread_self(), std::string(kGuardThreadName).substr(0, 15).c_str());
    auto watch = services->system->desktop().watch();
    services->jobs.submit([&app, &services] { return check_cursor_pack_at_start(app, *services); }).wait();
    if (!watch) return;
    if (deps.watching) deps.watching();
    while (!deps.running || deps.running()) {
        auto changed = (*watch)->wait(std::nullopt);
        if (deps.running && !deps.running()) return;
        if (!changed) return;  // nothing is left to watch
        guard_after_change(app, *services, deps);
    }
}

common::Result<void> start_cursor_guard(shell::App& app, const SpawnGuardThread& spawn) {
    auto services = cursor_services(app);
    if (services->guard_started.exchange(true)) return {};
    return spawn([&app, services] { cursor_guard_loop(app, services); });
}

}  // namespace mizzlet::cursor
