#include "bridge/events.hpp"

#include <algorithm>
#include <functional>

#include "bridge/pet_commands.hpp"

namespace mizzlet::bridge {

namespace {

// Sends on the main thread's queue, in the order asked: a send from the main thread would
// otherwise run at once, ahead of the sends other threads queued before it.
void send_in_order(shell::App& app, std::function<void(shell::App&)> send) {
    app.post_main([&app, send = std::move(send)] { send(app); });
}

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
    send_in_order(app, [payload = nlohmann::json(std::string(id))](shell::App& a) {
        (void)emit_app_event(a, "pet-command", payload);
    });
    return {};
}

void emit_pet_mcp(shell::App& app, const nlohmann::json& event) {
    if (app.state<PetCommandQueue>()->hold_request(event)) return;
    send_in_order(app, [event](shell::App& a) { (void)emit_app_event(a, "pet-mcp", event); });
}

void emit_pet_menu_action(shell::App& app, const nlohmann::json& payload) {
    if (app.state<PetCommandQueue>()->hold_menu_action(payload)) return;
    send_in_order(app, [payload](shell::App& a) { (void)a.emit_to("main", "pet-menu-action", payload); });
}

bool keep_lost_pet_event(shell::App& app, const std::string& label, const std::string& event,
                         const nlohmann::json& payload) {
    if (label != "main") return false;
    if (event == "pet-command" && payload.is_string()) {
        (void)emit_pet_command(app, payload.get_ref<const std::string&>());
    } else if (event == "pet-mcp") {
        emit_pet_mcp(app, payload);
    } else if (event == "pet-menu-action") {
        emit_pet_menu_action(app, payload);
    } else {
        return false;
    }
    return true;
}

}  // namespace mizzlet::bridge
