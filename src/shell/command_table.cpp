#include "shell/command_table.hpp"

#include <algorithm>

namespace mizzlet::shell {

using nlohmann::json;

namespace {

void settle(const Reply& reply, const std::function<CommandResult()>& work) {
    CommandResult result;
    try {
        result = work();
    } catch (const std::exception& e) {
        result = std::unexpected(json(e.what()));
    }
    if (result) reply.resolve(std::move(*result));
    else reply.reject_value(std::move(result.error()));
}

}  // namespace

CommandEntry queued_command(std::string_view name, QueueBody queue, std::size_t max_call_bytes) {
    return {name, CommandMode::Queued, nullptr, max_call_bytes, std::move(queue)};
}

bool dispatch_from(std::span<const CommandEntry> table, App& app, CommandCall call) {
    auto entry = std::find_if(table.begin(), table.end(), [&](const CommandEntry& e) { return e.name == call.name; });
    if (entry == table.end()) return false;
    if (entry->mode == CommandMode::Queued) {
        Reply reply = call.reply;
        std::function<CommandResult()> wait;
        try {
            wait = entry->queue(app, std::move(call));
        } catch (const std::exception& e) {
            reply.reject_value(json(e.what()));
            return true;
        }
        app.runtime().spawn([reply, wait = std::move(wait)] { settle(reply, wait); });
        return true;
    }
    auto run = [&app, body = entry->body, call = std::move(call)] {
        settle(call.reply, [&] { return body(app, call); });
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
