// The one door from the pages to the native side: the command table and its dispatcher.
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "app/command_args.hpp"
#include "shell/app.hpp"

namespace mizzlet::app {

enum class CommandMode {
    Main,     // runs inside the dispatch, on the main thread
    Task,     // runs on a runtime worker; the dispatch returns at once
    TaskJob,  // as Task, and its file, database or child-process work runs as a blocking job
};

using CommandBody = std::function<CommandResult(shell::App& app, const shell::CommandCall& call)>;

struct CommandEntry {
    std::string_view name;
    CommandMode mode;
    CommandBody body;
};

// Every command whose body exists, sorted by name.
std::span<const CommandEntry> command_table();

// Finds the call's name in the table (exact, case-sensitive) and runs or starts the command;
// false when the name is not there, and then nothing happens. A taken call is answered once.
bool dispatch_from(std::span<const CommandEntry> table, shell::App& app, shell::CommandCall call);
bool dispatch_command(shell::App& app, shell::CommandCall call);

// Waits on a runtime worker for a job on the blocking pool. A job that ends abnormally
// becomes the error `failure_text`.
CommandResult await_job(shell::App& app, std::function<CommandResult()> job, std::string_view failure_text);

}  // namespace mizzlet::app
