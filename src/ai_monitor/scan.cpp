#include "ai_monitor/scan.hpp"

#include <exception>

#include "ai_monitor/readers/tool_paths.hpp"
#include "ai_monitor/usage/throughput.hpp"
#include "common/paths.hpp"

namespace mizzlet::ai_monitor {

namespace {

AiToolStatus read_tool(const ToolProfile& tool, ToolReader* reader, const ScanContext& context) {
    if (reader == nullptr) return probe_installed_status(context.home, tool.id, tool.name);
    AiToolStatus status;
    try {
        status = reader->read(context);
    } catch (const std::exception&) {
        // A reader's fault costs that tool its details, never the scan.
        return probe_installed_status(context.home, tool.id, tool.name);
    }
    status.id = tool.id;
    status.name = tool.name;
    return status;
}

}  // namespace

AiToolStatus probe_installed_status(const std::filesystem::path& home, std::string_view id, std::string_view name) {
    AiToolStatus status = new_ai_tool_status(id, name);
    status.installed = tool_installed(home, id);
    return status;
}

StatusList scan_agents(AiMonitorState& state, std::uint64_t now) {
    auto home = common::home_dir();
    if (!home) return build_ai_tool_table();

    std::set<std::string> disabled;
    {
        std::lock_guard lock(state.disabled_mutex);
        disabled = state.disabled;
    }

    std::lock_guard lock(state.cache_mutex);
    ScanCache& cache = state.cache;
    (void)apply_pending_acks(state);
    const auto tools = ai_tool_table();
    cache.readers.resize(tools.size());

    StatusList list;
    list.reserve(tools.size());
    for (std::size_t i = 0; i < tools.size(); ++i) {
        const auto& tool = tools[i];
        const std::string id(tool.id);
        if (disabled.contains(id)) {
            list.push_back(probe_installed_status(*home, tool.id, tool.name));
            continue;
        }
        auto dismissed = cache.dismissals.find(id);
        ScanContext context{*home,        now,      dismissed == cache.dismissals.end() ? 0 : dismissed->second,
                            cache.primed, disabled, cache.previous_states};
        list.push_back(read_tool(tool, cache.readers[i].get(), context));
    }

    apply_status_overrides(list, *home, now, cache.overrides, cache.dismissals);

    for (auto& status : list) {
        if (!disabled.contains(status.id)) continue;
        status.state = "idle";
        status.detail.clear();
        status.throughput.reset();
    }

    add_throughput(list, now, log_turn_source(*home));

    // A tool acknowledged while this scan read its files is published as the acknowledgement left it.
    for (const auto& id : apply_pending_acks(state))
        for (auto& status : list)
            if (status.id == id && status.state == "attention") {
                status.state = "idle";
                status.detail.clear();
            }

    for (const auto& status : list) cache.previous_states[status.id] = status.state;
    cache.primed = true;
    return list;
}

}  // namespace mizzlet::ai_monitor
