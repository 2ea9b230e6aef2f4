// What the cursor theme's operations share: the settings store, the desktop's cursors, the
// clock and the queue their jobs run in. One per process, a managed state made on first use;
// tests manage their own before the first call.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string_view>
#include <type_traits>

#include "common/time.hpp"
#include "platform/cursor/cursor_system.hpp"
#include "shell/app.hpp"
#include "shell/runtime.hpp"

namespace mizzlet::cursor {

// The cursor jobs (the installation, the restore, the guard's check) run one at a time, in the
// order asked: each reads and writes the same files and the desktop's setting. No lock is held
// meanwhile, so a job may wait for the main thread (GSettings); the main thread never waits
// for a job.
class CursorJobs {
public:
    // The future holds the job's result, the exception that ended it abnormally, or the failure
    // to find it a thread.
    template <typename F>
    auto submit(F&& job) -> std::future<std::invoke_result_t<F>> {
        return pool_.submit_for_result(std::forward<F>(job));
    }

private:
    // One thread at most, which leaves after 10 s without a job.
    shell::ThreadPool pool_{0, 1, 10'000};
};

struct CursorServices {
    std::shared_ptr<platform::SystemCursors> system;
    common::ClockMs clock = common::unix_now_ms;
    // How the pack files are written (common::write_file_replacing; tests make a write fail).
    std::function<common::Result<void>(const std::filesystem::path&, std::string_view)> write_file;
    CursorJobs jobs;
    std::atomic<bool> guard_started{false};  // the guard thread runs once per process

    std::uint64_t now_ms() const {
        const std::int64_t now = clock();
        return now < 0 ? 0 : static_cast<std::uint64_t>(now);
    }
};

// Services over the settings store in the application data folder, the XDG data home's icons
// folder and the given desktop settings (the real ones when none are given, with GSettings used
// on the application's main thread; `app` outlives the services).
std::shared_ptr<CursorServices> make_cursor_services(
    shell::App& app, std::shared_ptr<platform::DesktopCursorSettings> desktop = nullptr);

// The managed services, made with make_cursor_services when none are managed yet.
std::shared_ptr<CursorServices> cursor_services(shell::App& app);

}  // namespace mizzlet::cursor
