// The cursor guard: a thread that watches the user's cursor registry values and, while a pack
// is installed but the arrow is Windows' own again, writes the pack's scheme back from the
// files still in its folder, adopting the cursor size it finds. A second thread does the same
// for the desktop's own cursor setting, which other programs and the user change on Linux.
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
inline constexpr char kDesktopGuardThreadName[] = "mizzlet-cursor-desk";
inline constexpr std::chrono::milliseconds kGuardSettle{220};  // a burst of writes settles
inline constexpr std::chrono::milliseconds kGuardRetry{5000};  // after a failed wait

// "xs" 36, "sm" 48, "md" 64, "lg" 84, else "custom".
std::string size_id_for(std::uint32_t size);

enum class RecheckOutcome { NotActive, ArrowInPlace, NoPackFolder, NoRoleFiles, WriteFailed, Reapplied };

// One check and, when needed, one re-application; each unmet condition ends it quietly.
RecheckOutcome recheck_cursor_pack(shell::App& app, CursorServices& services);

// The same check against what the desktop shows, part by part (GSettings, X resources): the
// desktop's default theme where ours was is Windows' own arrow again (the pack is written back);
// our theme at a new size is a size set in the system settings (re-applied at that size, the
// pages told); a theme in the user's own icons folders is the user's choice and stays.
RecheckOutcome recheck_cursor_pack_on_desktop(shell::App& app, CursorServices& services);

struct GuardDeps {
    std::function<void(std::chrono::milliseconds)> sleep;  // empty: the thread sleeps
    std::function<bool()> running;                         // empty: for ever (tests end the loop)
    std::function<void()> watching;                        // told once the key is watched
};

enum class GuardTurn { Retried, Suppressed, Rechecked };

// What follows one wait on the key: a failed wait pauses 5 s; a change pauses 220 ms and then
// rechecks (`recheck`, the registry's check unless given) unless the installation, the restore
// or the guard itself wrote within the deadline.
using Recheck = RecheckOutcome (*)(shell::App&, CursorServices&);
GuardTurn guard_after_wait(shell::App& app, CursorServices& services, const common::Result<bool>& waited,
                           const GuardDeps& deps, Recheck recheck = recheck_cursor_pack);

// The thread body: a check at once, then one per change of "Control Panel\Cursors". Returns
// only when the key cannot be watched (or `running` says so).
void cursor_guard_loop(shell::App& app, std::shared_ptr<CursorServices> services, GuardDeps deps = {});

// The desktop thread's body: a check at once, then one per change of the desktop's setting
// (after the same settling pause, unless suppressed). Returns when nothing can be watched.
void desktop_guard_loop(shell::App& app, std::shared_ptr<CursorServices> services, GuardDeps deps = {});

// Starts the guard's two threads once, each detached through `spawn` (a refusal is the error).
using SpawnGuardThread = std::function<common::Result<void>(std::function<void()> body)>;
common::Result<void> start_cursor_guard(shell::App& app, const SpawnGuardThread& spawn);

}  // namespace mizzlet::cursor
