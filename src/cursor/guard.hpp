// The cursor guard: a thread that watches the desktop's cursor setting (GSettings'
// org.gnome.desktop.interface cursor-theme and cursor-size, the X resources Xcursor.theme and
// Xcursor.size) and, while a pack is installed, keeps its theme there: the desktop's default
// theme where ours was is put back to the pack from the files still in its folder; our theme at
// a new size is a size set in the system settings, taken up; a theme in the user's own icons
// folders is the user's choice and stays.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/result.hpp"
#include "cursor/services.hpp"
#include "shell/app.hpp"

namespace mizzlet::cursor {

inline constexpr char kGuardThreadName[] = "mizzlet-cursor-guard";
inline constexpr std::chrono::milliseconds kGuardSettle{220};  // a burst of changes settles

// "xs" 36, "sm" 48, "md" 64, "lg" 84, else "custom".
std::string size_id_for(std::uint32_t size);

enum class RecheckOutcome { NotActive, ThemeInPlace, NoPackFolder, NoRoleFiles, WriteFailed, Reapplied };

// One check of the desktop's setting, part by part, and, when needed, one re-application (at
// the size found there, limited to 32..144, the pages told of a new size); each unmet
// condition ends it quietly.
RecheckOutcome recheck_cursor_pack(shell::App& app, CursorServices& services);

struct GuardDeps {
    std::function<void(std::chrono::milliseconds)> sleep;  // empty: the thread sleeps
    std::function<bool()> running;                         // empty: for ever (tests end the loop)
    std::function<void()> watching;                        // told once the setting is watched
};

enum class GuardTurn { Suppressed, Rechecked };

// What follows a change: a 220 ms pause, then a recheck unless the installation, the restore
// or the guard itself changed the setting within the deadline.
GuardTurn guard_after_change(shell::App& app, CursorServices& services, const GuardDeps& deps);

// The thread body: a check at once, then one per change of the desktop's setting. Returns when
// nothing can be watched (no display, no settings) or `running` says so.
void cursor_guard_loop(shell::App& app, std::shared_ptr<CursorServices> services, GuardDeps deps = {});

// Starts the guard's thread once, detached through `spawn` (a refusal is the error).
using SpawnGuardThread = std::function<common::Result<void>(std::function<void()> body)>;
common::Result<void> start_cursor_guard(shell::App& app, const SpawnGuardThread& spawn);

}  // namespace mizzlet::cursor
