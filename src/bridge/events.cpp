#include "bridge/events.hpp"

#include <algorithm>

#include "bridge/pet_commands.hpp"

namespace mizzlet::bridge {

namespace {

bool valid_event_name(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
               c == ':' || c == '_';
    });
}

}  // namespace

shell::Result<void> emit_app_event(shell::App& app, std::string_view name, const nlohmann::json& payload) {
    if (!valid_event_name(name))
        return std::unexpected("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
    return app.emit(name, payload);
}

shell::Result<void> emit_pet_command(shell::App& app, std::string_view id) {
    if (app.state<PetCommandQueue>()->hold(id)) return {};
    return emit_app_event(app, "pet-command", nlohmann::json(std::string(id)));
}

void emit_pet_mcp(shell::App& app, const nlohmann::json& event) {
    if (app.state<PetCommandQueue>()->hold_request(event)) return;
    (void)emit_app_event(app, "pet-mcp", event);
}

}  // namespace mizzlet::bridge
