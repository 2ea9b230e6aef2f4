#include "cursor/commands.hpp"

#include "cursor/install.hpp"
#include "cursor/payload.hpp"
#include "cursor/scheme.hpp"
#include "cursor/services.hpp"
#include "cursor/state.hpp"
#include "shell/command_args.hpp"

namespace mizzlet::cursor {

using nlohmann::json;
using shell::CommandResult;

namespace {

constexpr char kApplyFailed[] = "应用指针任务异常: 任务异常结束";
constexpr char kRestoreFailed[] = "恢复指针任务异常: 任务异常结束";
constexpr char kNoticeSeenFailed[] = "指针提示任务异常: 任务异常结束";

CommandResult status_reply(const common::Result<CursorThemeStatus>& status) {
    if (!status) return std::unexpected(json(status.error()));
    return cursor_status_to_json(*status);
}

std::function<CommandResult()> wait_for_job(std::future<CommandResult> job, const char* failure_text) {
    return [job = std::make_shared<std::future<CommandResult>>(std::move(job)), failure_text] {
        return shell::await_job(std::move(*job), failure_text);
    };
}

// The job takes its place in the queue as the call comes in; its payload is read there, off the
// main thread.
std::function<CommandResult()> apply_cursor_pack(shell::App& app, shell::CommandCall call) {
    auto services = cursor_services(app);
    return wait_for_job(services->jobs.submit([&app, services, call = std::move(call)] {
        shell::CommandArgs args(call);
        auto value = args.value("payload");
        if (!value) return CommandResult(std::unexpected(value.error()));
        auto payload = read_cursor_pack_payload(*value);
        if (!payload) return CommandResult(std::unexpected(args.error("payload", payload.error())));
        return status_reply(apply_cursor_pack_job(app, *services, *payload));
    }),
                        kApplyFailed);
}

std::function<CommandResult()> restore_system_cursors(shell::App& app, shell::CommandCall) {
    auto services = cursor_services(app);
    return wait_for_job(
        services->jobs.submit([&app, services] { return status_reply(restore_cursor_scheme(app, *services)); }),
        kRestoreFailed);
}

// The status, with the notice kept for the user from a job nobody waited for.
CommandResult get_cursor_theme_status(shell::App& app, const shell::CommandCall&) {
    CursorThemeStatus status = read_cursor_theme_status(app);
    status.notice = kept_cursor_notice(app);
    return cursor_status_to_json(status);
}

// The studio has shown a kept notice. A cursor job, so it never crosses a job keeping another.
std::function<CommandResult()> cursor_notice_seen(shell::App& app, shell::CommandCall call) {
    auto services = cursor_services(app);
    return wait_for_job(services->jobs.submit([&app, call = std::move(call)] {
        shell::CommandArgs args(call);
        auto notice = args.text("notice");
        if (!notice) return CommandResult(std::unexpected(notice.error()));
        if (auto forgotten = forget_cursor_notice(app, *notice); !forgotten)
            return CommandResult(std::unexpected(nlohmann::json(forgotten.error())));
        return CommandResult(nullptr);
    }),
                        kNoticeSeenFailed);
}

}  // namespace

std::vector<shell::CommandEntry> cursor_commands() {
    using shell::CommandMode;
    return {
        shell::queued_command("apply_cursor_pack", apply_cursor_pack, kMaxPackTextBytes + (std::size_t(1) << 20)),
        // At once on the dispatching thread: one small file read.
        {"get_cursor_theme_status", CommandMode::Main, get_cursor_theme_status},
        shell::queued_command("restore_system_cursors", restore_system_cursors),
        shell::queued_command("cursor_notice_seen", cursor_notice_seen),
    };
}

void restore_cursors_from_tray(shell::App& app) {
    auto services = cursor_services(app);
    (void)services->jobs.submit([&app, services] { (void)restore_cursor_scheme_unattended(app, *services); });
}

}  // namespace mizzlet::cursor
