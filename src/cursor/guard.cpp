#include "cursor/guard.hpp"

#include <algorithm>
#include <thread>
#include <vector>

#include <pthread.h>

#include <fmt/format.h>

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

void sleep_for(const GuardDeps& deps, std::chrono::milliseconds pause) {
    if (deps.sleep) deps.sleep(pause);
    else std::this_thread::sleep_for(pause);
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

// Steps 3 to 10 of a check: the pack written back from its folder at the size found (or the
// remembered one), limited to 32..144.
RecheckOutcome reapply_pack(shell::App& app, CursorServices& services, PersistedCursorState state,
                            std::optional<std::uint32_t> found_size) {
    auto data_dir = resolve_app_data_dir(app);
    if (!data_dir) return RecheckOutcome::NoPackFolder;
    auto pack_dir = find_pack_folder(*data_dir / kPacksFolderName, state);
    if (!pack_dir) return RecheckOutcome::NoPackFolder;

    std::vector<CursorSchemeEntry> entries;
    for (const CursorRole& role : WINDOWS_CURSOR_ROLES) {
        const fs::path file = *pack_dir / (std::string(role.state_id) + ".ani");
        std::error_code ec;
        if (fs::is_regular_file(file, ec)) entries.push_back({std::string(role.value_name), file.string()});
    }
    if (entries.empty()) return RecheckOutcome::NoRoleFiles;

    const std::uint32_t size = std::clamp<std::uint32_t>(found_size.value_or(state.size_px.value_or(64)), 32, 144);
    const std::string scheme_name = fmt::format("Mizzlet {}", state.pack_name.value_or("Custom"));
    services.suppress_guard();
    if (!write_cursor_scheme(services, scheme_name, entries, size)) return RecheckOutcome::WriteFailed;
    (void)set_cursor_size_spi(services, size);
    (void)refresh_system_cursors(services);
    services.suppress_guard();

    if (state.size_px != size) {
        state.size_px = size;
        state.size_id = size_id_for(size);
        save_cursor_state(app, state);
        emit_cursor_theme_changed(app, read_cursor_theme_status(app));
    }
    return RecheckOutcome::Reapplied;
}

}  // namespace

RecheckOutcome recheck_cursor_pack(shell::App& app, CursorServices& services) {
    std::lock_guard one_at_a_time(services.recheck_mutex);
    PersistedCursorState state = load_cursor_state(app);
    if (!state.active) return RecheckOutcome::NotActive;
    auto arrow = read_current_arrow(services);
    if (!arrow || !is_default_arrow_path(arrow->arrow)) return RecheckOutcome::ArrowInPlace;
    return reapply_pack(app, services, std::move(state), arrow->base_size);
}

RecheckOutcome recheck_cursor_pack_on_desktop(shell::App& app, CursorServices& services) {
    std::lock_guard one_at_a_time(services.recheck_mutex);
    PersistedCursorState state = load_cursor_state(app);
    if (!state.active) return RecheckOutcome::NotActive;
    const std::uint32_t installed = std::clamp<std::uint32_t>(state.size_px.value_or(64), 32, 144);
    for (const platform::ShownCursors& part : services.system->shown_on_desktop()) {
        std::optional<std::uint32_t> found;
        if (part.size && *part.size > 0) found = static_cast<std::uint32_t>(*part.size);
        switch (part.theme) {
            case platform::ShownCursorTheme::Users: return RecheckOutcome::ArrowInPlace;
            case platform::ShownCursorTheme::System: return reapply_pack(app, services, std::move(state), found);
            case platform::ShownCursorTheme::Ours:
                if (found && std::clamp<std::uint32_t>(*found, 32, 144) != installed)
                    return reapply_pack(app, services, std::move(state), found);
                break;
        }
    }
    return RecheckOutcome::ArrowInPlace;
}

GuardTurn guard_after_wait(shell::App& app, CursorServices& services, const common::Result<bool>& waited,
                           const GuardDeps& deps, Recheck recheck) {
    if (!waited) {
        sleep_for(deps, kGuardRetry);
        return GuardTurn::Retried;
    }
    sleep_for(deps, kGuardSettle);
    if (services.guard_suppressed()) return GuardTurn::Suppressed;
    recheck(app, services);
    return GuardTurn::Rechecked;
}

void cursor_guard_loop(shell::App& app, std::shared_ptr<CursorServices> services, GuardDeps deps) {
    // The system shows at most 15 bytes of a thread's name.
    pthread_setname_np(pthread_self(), std::string(kGuardThreadName).substr(0, 15).c_str());
    recheck_cursor_pack(app, *services);
    auto key = services->registry->open(platform::kCursorsKey, platform::RegAccess::Read);
    if (!key) return;
    auto watch = services->registry->watch(*key);
    if (!watch) return;
    if (deps.watching) deps.watching();
    while (!deps.running || deps.running()) {
        auto waited = (*watch)->wait();
        if (deps.running && !deps.running()) return;
        guard_after_wait(app, *services, waited, deps);
    }
}

void desktop_guard_loop(shell::App& app, std::shared_ptr<CursorServices> services, GuardDeps deps) {
    pthread_setname_np(pthread_self(), std::string(kDesktopGuardThreadName).substr(0, 15).c_str());
    auto watch = services->system->desktop().watch();
    if (!watch) return;
    recheck_cursor_pack_on_desktop(app, *services);
    if (deps.watching) deps.watching();
    while (!deps.running || deps.running()) {
        auto waited = (*watch)->wait(std::nullopt);
        if (deps.running && !deps.running()) return;
        if (!waited) return;  // nothing is left to watch
        guard_after_wait(app, *services, waited, deps, recheck_cursor_pack_on_desktop);
    }
}

common::Result<void> start_cursor_guard(shell::App& app, const SpawnGuardThread& spawn) {
    auto services = cursor_services(app);
    if (services->guard_started.exchange(true)) return {};
    if (auto started = spawn([&app, services] { cursor_guard_loop(app, services); }); !started) return started;
    return spawn([&app, services] { desktop_guard_loop(app, services); });
}

}  // namespace mizzlet::cursor
