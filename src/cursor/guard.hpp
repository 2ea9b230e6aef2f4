// The cursor guard: a thread that watches the desktop's cursor setting (GSettings'
// org.gnome.desktop.interface cursor-theme and cursor-size, the X resources Xcursor.theme and
// Xcursor.size) while a pack is installed. A size the user sets on our theme stays as set and
// the record follows it; a part that lost our theme without anyone choosing (an older theme of
// ours, the X resources' line dropped) gets the pack back from the files in its folder; a theme
// the user picked, or GSettings' theme reset, stays, and the pack lets go of what it set beside
// it (a restore: the pack is no longer active). Each write goes only where the desktop still
// shows what the guard decided on: a theme picked meanwhile is the user's, and wins. The record
// is written before the desktop: a start after a job was cut short puts the desktop in line
// with it (or finishes the restore) and removes what the job left of ours.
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

enum class RecheckOutcome {
    NotActive,
    ThemeInPlace,
    SizeFollowed,  // a size the user set on our theme: the record follows, the desktop is left
    NoPackFolder,
    NoRoleFiles,
    WriteFailed,
    Reapplied,
    Released,
    DesktopUnknown,  // the desktop's setting could not be read
    Overtaken,       // the desktop changed under each decision: the next change's check decides
    NotRun,          // no thread could be made for the check: the next change's check decides
};

// One check of the desktop's setting, part by part, and, when needed, one re-application or one
// restore; a size the user set becomes the record's (limited to 32..144, the pages told). Each
// unmet condition ends it quietly. A part that changed between the decision and its write is
// left as it is, and the check decides again. A cursor job: run it in CursorServices::jobs.
RecheckOutcome recheck_cursor_pack(shell::App& app, CursorServices& services);

// The check at start; once the desktop shows what the record says, the pack folders other than
// the active pack's and our themes other than the one shown go (a job cut short left them).
RecheckOutcome check_cursor_pack_at_start(shell::App& app, CursorServices& services);

struct GuardDeps {
    std::function<void(std::chrono::milliseconds)> sleep;  // empty: the thread sleeps
    std::function<bool()> running;                         // empty: for ever (tests end the loop)
    std::function<void()> watching;                        // told once the setting is watched
};

// What follows a change: a 220 ms pause, so a burst of changes settles, then a recheck queued
// behind the cursor jobs asked before it, waited for.
RecheckOutcome guard_after_change(shell::App& app, CursorServices& services, const GuardDeps& deps);

// The thread body: the check at start, then one per change of the desktop's setting. Returns when
// nothing can be watched (no display, no settings) or `running` says so.
void cursor_guard_loop(shell::App& app, std::shared_ptr<CursorServices> services, GuardDeps deps = {});

// Starts the guard's thread once, detached through `spawn` (a refusal is the error).
using SpawnGuardThread = std::function<common::Result<void>(std::function<void()> body)>;
common::Result<void> start_cursor_guard(shell::App& app, const SpawnGuardThread& spawn);

}  // namespace mizzlet::cursor
