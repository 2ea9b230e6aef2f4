// Start at login: the state the pages show, switching the login entry on and off (with a re-read
// after switching on), the bilingual error record, the two page commands, the two events and
// the tray's toggle.
//   get_autostart_state          task   the AutostartState
//   set_autostart_enabled(enabled) task  the AutostartState, or rejects with an AutostartError
//   "autostart-changed"  every page, after every switching attempt: the AutostartState
//   "autostart-error"    every page, when the tray's toggle fails: the AutostartError
// Nothing is cached but the launched-at-login flag: every read asks the entry again, and every
// read also sets the tray's check mark.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "autostart/block_reason.hpp"
#include "common/result.hpp"
#include "shell/app.hpp"
#include "shell/command_table.hpp"

namespace mizzlet::autostart {

struct AutostartState {
    bool enabled = false;
    bool launched_by_autostart = false;
    std::optional<BlockReason> block;  // none: it can be switched on
};

// supported, enabled, launchedByAutostart, canEnable, blockReason, blockMessage, blockMessageEn.
nlohmann::ordered_json to_json(const AutostartState& state);

struct AutostartError {
    std::string code;
    std::string message;
    std::string message_en;
    AutostartState state;  // read after the failure
};

// code, message, messageEn, state.
nlohmann::ordered_json to_json(const AutostartError& error);

// The login entry's keeper as this code relies on it; each call may fail with a text to show.
struct LoginService {
    std::function<common::Result<bool>()> is_enabled;
    std::function<common::Result<void>()> enable;
    std::function<common::Result<void>()> disable;
};

// The XDG autostart entry for the program that `executable` names, asked afresh at every call.
LoginService xdg_login_service(std::function<std::optional<std::filesystem::path>()> executable);

// The folder of the XDG autostart entry; none without a home folder.
std::optional<std::filesystem::path> entry_folder();

// The managed state. Start-up fills it for the running program; tests put fakes in it.
struct LoginLaunch {
    std::optional<LoginService> service;  // none: not registered ("unavailable")
    std::function<std::optional<std::filesystem::path>()> executable;
    std::function<std::string()> temp_folder = system_temp_folder;
    // Where the entry goes; none when there is no home folder (switching on then says so).
    std::function<std::optional<std::filesystem::path>()> autostart_folder = entry_folder;
    std::function<bool()> launched;

    // Shows the entry's state on the tray's check item; run on the main thread. Set once the
    // tray exists.
    void set_tray_hook(std::function<void(bool enabled)> hook);
    std::function<void(bool enabled)> tray_hook() const;

private:
    mutable std::mutex mutex_;
    std::function<void(bool)> tray_hook_;
};

// The running program (procfs), the XDG entry, "--autostart" among this process's arguments.
std::shared_ptr<LoginLaunch> make_login_launch();

// False when the service is missing or its query fails.
bool autostart_is_enabled(const LoginLaunch& launch);

// Reads the state and sets the tray's mark to it: on the main thread, inline when already there.
// Call it holding no lock.
AutostartState autostart_state(shell::App& app);

// Switches the entry and reports "autostart-changed" whatever the outcome.
std::expected<AutostartState, AutostartError> set_autostart_job(shell::App& app, bool enabled);

// The tray's item: the opposite of the entry's state; a failure goes out as "autostart-error".
void toggle_autostart_job(shell::App& app);

// The tray's item, as a job on the blocking pool.
void toggle_autostart_from_tray(shell::App& app);

std::vector<shell::CommandEntry> autostart_commands();

}  // namespace mizzlet::autostart
