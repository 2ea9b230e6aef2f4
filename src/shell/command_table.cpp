#include "shell/command_table.hpp"

#include <algorithm>

namespace mizzlet::shell {

using nlohmann::json;

bool dispatch_from(std::span<const CommandEntry> table, App& app, CommandCall call) {
    auto entry = std::find_if(table.begin(), table.end(), [&](const CommandEntry& e) { return e.name == call.name; });
    if (entry == table.end()) return false;
    auto run = [&app, body = entry->body, call = std::move(call)] {
        CommandResult result;
        try {
            result = body(app, call);
        } catch (const std::exception& e) {
            result = std::unexpected(json(e.what()));
        }
        if (result) call.reply.resolve(std::move(*result));
        else call.reply.reject_value(std::move(result.error()));
    };
    if (entry->mode == CommandMode::Main) run();
    else app.runtime().spawn(std::move(run));
    return true;
}

CommandResult await_job(App& app, std::function<CommandResult()> job, std::string_view failure_text) {
    return await_job(app.runtime().spawn_blocking(std::move(job)), failure_text);
}

CommandResult await_job(std::future<CommandResult> job, std::string_view failure_text) {
    try {
        return job.get();
    } catch (...) {
        return std::unexpected(json(std::string(failure_text)));
    }
}

}  // namespace mizzlet::shell
