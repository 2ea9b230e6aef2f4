// Command table entries and the generic dispatch over a table. Each subsystem offers its
// entries; the application's dispatcher joins them into the one table of the program.
#pragma once

#include <functional>
#include <future>
#include <span>
#include <string_view>
#include <vector>

#include "shell/app.hpp"
#include "shell/command_args.hpp"
#include "shell/page_message.hpp"

namespace mizzlet::shell {

enum class CommandMode {
    Main,     // runs inside the dispatch, on the main thread
    Task,     // runs on a runtime worker; the dispatch returns at once
    TaskJob,  // as Task, and its file, database or child-process work runs as a blocking job
    Queued,   // `queue` runs inside the dispatch and puts the work in a queue of its own, so calls
              // keep the order they came in; a runtime worker waits for it and answers
};

using CommandBody = std::function<CommandResult(App& app, const CommandCall& call)>;
// Queues the call's work at once and returns the wait for its result. It must not wait itself.
using QueueBody = std::function<std::function<CommandResult()>(App& app, CommandCall call)>;

struct CommandEntry {
    std::string_view name;
    CommandMode mode;
    CommandBody body;  // every mode but Queued
    // The largest call a page may post for it (the whole message, its arguments included).
    std::size_t max_call_bytes = kDefaultPageCallBytes;
    QueueBody queue = nullptr;  // Queued
};

CommandEntry queued_command(std::string_view name, QueueBody queue, std::size_t max_call_bytes = kDefaultPageCallBytes);

// Finds the call's name in the table (exact, case-sensitive) and runs or starts the command;
// false when the name is not there, and then nothing happens. A taken call is answered once.
bool dispatch_from(std::span<const CommandEntry> table, App& app, CommandCall call);

// Waits, on a runtime worker, for a job on the blocking pool. A job that ends abnormally
// becomes the error `failure_text`.
CommandResult await_job(App& app, std::function<CommandResult()> job, std::string_view failure_text);
// The same for a job started elsewhere (a queue of its own).
CommandResult await_job(std::future<CommandResult> job, std::string_view failure_text);

}  // namespace mizzlet::shell
