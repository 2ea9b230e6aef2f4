// What the cursor theme's operations share: the settings store, the desktop's cursors, the
// clock and the guard's suppression deadline. One per process, a managed state made on first
// use; tests manage their own before the first call.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "common/time.hpp"
#include "platform/cursor/cursor_system.hpp"
#include "shell/app.hpp"

namespace mizzlet::cursor {

// How long the installation, the restore and the guard keep the guard from reacting to
// changes of the desktop's setting around their own.
inline constexpr std::uint64_t kGuardSuppressMs = 1600;

struct CursorServices {
    std::shared_ptr<platform::SystemCursors> system;
    common::ClockMs clock = common::unix_now_ms;
    // How the pack files and the backups are written (common::write_file_replacing; tests make
    // a write fail).
    std::function<common::Result<void>(const std::filesystem::path&, std::string_view)> write_file;
    // guard_suppress_until_ms: plain relaxed loads and stores are all it needs.
    std::atomic<std::uint64_t> suppress_until_ms{0};
    std::atomic<bool> guard_started{false};  // the guard thread runs once per process

    std::uint64_t now_ms() const {
        const std::int64_t now = clock();
        return now < 0 ? 0 : static_cast<std::uint64_t>(now);
    }
    void suppress_guard() { suppress_until_ms.store(now_ms() + kGuardSuppressMs, std::memory_order_relaxed); }
    bool guard_suppressed() const { return now_ms() < suppress_until_ms.load(std::memory_order_relaxed); }
};

// Services over the settings store in the application data folder, the XDG data home's icons
// folder and the given desktop settings (the real ones when none are given, with GSettings used
// on the application's main thread; `app` outlives the services).
std::shared_ptr<CursorServices> make_cursor_services(
    shell::App& app, std::shared_ptr<platform::DesktopCursorSettings> desktop = nullptr);

// The managed services, made with make_cursor_services when none are managed yet.
std::shared_ptr<CursorServices> cursor_services(shell::App& app);

}  // namespace mizzlet::cursor
