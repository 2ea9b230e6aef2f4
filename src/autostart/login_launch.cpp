#include "autostart/login_launch.hpp"

#include "autostart/desktop_entry.hpp"
#include "autostart/launch.hpp"
#include "common/process.hpp"

namespace mizzlet::autostart {

using nlohmann::ordered_json;

namespace {

constexpr char kChangedEvent[] = "autostart-changed";
constexpr char kErrorEvent[] = "autostart-error";
constexpr char kProductName[] = "Mizzlet";

ordered_json text_or_null(std::optional<std::string_view> text) {
    return text ? ordered_json(std::string(*text)) : ordered_json(nullptr);
}

LoginLaunch& launch_of(shell::App& app) { return *app.state<LoginLaunch>(); }

AutostartError error_with(shell::App& app, std::string code, std::string message, std::string message_en) {
    return {std::move(code), std::move(message), std::move(message_en), autostart_state(app)};
}

// Every switching path ends here: the state read now goes out before the answer.
AutostartState read_and_emit(shell::App& app) {
    AutostartState state = autostart_state(app);
    (void)app.emit(kChangedEvent, to_json(state));
    return state;
}

std::unexpected<AutostartError> fail_and_emit(shell::App& app, std::string code, std::string message,
                                              std::string message_en) {
    AutostartState state = read_and_emit(app);
    return std::unexpected(AutostartError{std::move(code), std::move(message), std::move(message_en), state});
}

std::unexpected<AutostartError> unavailable(shell::App& app) {
    return fail_and_emit(app, "unavailable", "开机自启动组件尚未就绪，请重启 Mizzlet 后重试",
                         "Launch at Login manager is not ready. Please relaunch Mizzlet");
}

std::optional<BlockReason> block_reason_of(const LoginLaunch& launch) {
    return autostart_block_reason(launch.executable ? launch.executable() : std::nullopt,
                                  launch.temp_folder ? launch.temp_folder() : std::string(),
                                  launch.autostart_folder ? launch.autostart_folder() : std::nullopt);
}

}  // namespace

std::optional<std::filesystem::path> entry_folder() {
    auto path = autostart_entry_path();
    if (!path) return std::nullopt;
    return path->parent_path();
}

ordered_json to_json(const AutostartState& state) {
    ordered_json out;
    out["supported"] = true;
    out["enabled"] = state.enabled;
    out["launchedByAutostart"] = state.launched_by_autostart;
    out["canEnable"] = !state.block;
    out["blockReason"] = text_or_null(state.block ? std::optional(state.block->code) : std::nullopt);
    out["blockMessage"] = text_or_null(state.block ? std::optional(state.block->message) : std::nullopt);
    out["blockMessageEn"] = text_or_null(state.block ? std::optional(state.block->message_en) : std::nullopt);
    return out;
}

ordered_json to_json(const AutostartError& error) {
    ordered_json out;
    out["code"] = error.code;
    out["message"] = error.message;
    out["messageEn"] = error.message_en;
    out["state"] = to_json(error.state);
    return out;
}

LoginService xdg_login_service(std::function<std::optional<std::filesystem::path>()> executable) {
    LoginService service;
    service.is_enabled = []() -> common::Result<bool> {
        auto path = autostart_entry_path();
        if (!path) return std::unexpected(path.error());
        auto reading = read_autostart_entry(*path);
        if (!reading) return std::unexpected(reading.error());
        return reading->present && reading->switched_on;
    };
    service.enable = [executable = std::move(executable)]() -> common::Result<void> {
        auto program = executable ? executable() : std::nullopt;
        if (!program) return std::unexpected("无法识别当前程序路径");
        auto path = autostart_entry_path();
        if (!path) return std::unexpected(path.error());
        return write_autostart_entry(*path, *program, kProductName);
    };
    service.disable = []() -> common::Result<void> {
        auto path = autostart_entry_path();
        if (!path) return std::unexpected(path.error());
        return remove_autostart_entry(*path);
    };
    return service;
}

void LoginLaunch::set_tray_hook(std::function<void(bool)> hook) {
    std::lock_guard lock(mutex_);
    tray_hook_ = std::move(hook);
}

std::function<void(bool)> LoginLaunch::tray_hook() const {
    std::lock_guard lock(mutex_);
    return tray_hook_;
}

std::shared_ptr<LoginLaunch> make_login_launch() {
    auto launch = std::make_shared<LoginLaunch>();
    launch->executable = common::executable_path;
    launch->service = xdg_login_service(launch->executable);
    launch->launched = launched_by_autostart;
    return launch;
}

bool autostart_is_enabled(const LoginLaunch& launch) {
    if (!launch.service || !launch.service->is_enabled) return false;
    auto enabled = launch.service->is_enabled();
    return enabled && *enabled;
}

AutostartState autostart_state(shell::App& app) {
    const LoginLaunch& launch = launch_of(app);
    AutostartState state;
    state.enabled = autostart_is_enabled(launch);
    state.block = block_reason_of(launch);
    state.launched_by_autostart = launch.launched && launch.launched();
    // The hook is copied out first: no lock is held while the main thread runs it.
    if (auto hook = launch.tray_hook()) {
        const bool enabled = state.enabled;
        app.run_main([&hook, enabled] { hook(enabled); });
    }
    return state;
}

std::expected<AutostartState, AutostartError> set_autostart_job(shell::App& app, bool enabled) {
    const LoginLaunch& launch = launch_of(app);
    if (enabled) {
        auto block = block_reason_of(launch);
        if (block)
            return fail_and_emit(app, std::string(block->code), std::string(block->message),
                                 std::string(block->message_en));
        if (!launch.service) return unavailable(app);
        if (auto done = launch.service->enable(); !done)
            return fail_and_emit(app, "enable_failed", "开启开机自启动失败：" + done.error(),
                                 "Failed to enable Launch at Login: " + done.error());
        AutostartState state = read_and_emit(app);
        if (state.enabled) return state;
        return std::unexpected(AutostartError{
            "verify_failed", "开机自启动项写入后未生效，请在桌面的「启动应用程序」设置中允许 Mizzlet",
            "The autostart entry did not take effect. Please allow Mizzlet in Startup Applications", state});
    }
    if (!launch.service) return unavailable(app);
    if (auto done = launch.service->disable(); !done)
        return fail_and_emit(app, "disable_failed", "关闭开机自启动失败：" + done.error(),
                             "Failed to disable Launch at Login: " + done.error());
    return read_and_emit(app);
}

void toggle_autostart_job(shell::App& app) {
    const bool target = !autostart_is_enabled(launch_of(app));
    if (auto done = set_autostart_job(app, target); !done) (void)app.emit(kErrorEvent, to_json(done.error()));
}

void toggle_autostart_from_tray(shell::App& app) {
    (void)app.runtime().spawn_blocking([&app] { toggle_autostart_job(app); });
}

namespace {

std::string what_of(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown failure";
    }
}

shell::CommandResult get_autostart_state(shell::App& app, const shell::CommandCall&) {
    auto job = app.runtime().spawn_blocking([&app] { return to_json(autostart_state(app)); });
    try {
        return job.get();
    } catch (...) {
        return std::unexpected(ordered_json("读取开机自启动状态失败: " + what_of(std::current_exception())));
    }
}

shell::CommandResult set_autostart_enabled(shell::App& app, const shell::CommandCall& call) {
    auto enabled = shell::CommandArgs(call).boolean("enabled");
    if (!enabled) return std::unexpected(enabled.error());
    auto job = app.runtime().spawn_blocking([&app, on = *enabled] { return set_autostart_job(app, on); });
    try {
        auto done = job.get();
        if (!done) return std::unexpected(to_json(done.error()));
        return to_json(*done);
    } catch (...) {
        const std::string why = what_of(std::current_exception());
        return std::unexpected(to_json(
            error_with(app, "task_failed", "切换开机自启动任务异常：" + why, "Launch at Login task failed: " + why)));
    }
}

}  // namespace

std::vector<shell::CommandEntry> autostart_commands() {
    using shell::CommandMode;
    return {
        {"get_autostart_state", CommandMode::TaskJob, get_autostart_state},
        {"set_autostart_enabled", CommandMode::TaskJob, set_autostart_enabled},
    };
}

}  // namespace mizzlet::autostart
