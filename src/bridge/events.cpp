#include "bridge/events.hpp"

#include <algorithm>

#include "bridge/bridge_state.hpp"
#include "bridge/pet_commands.hpp"

namespace mizzlet::bridge {

using nlohmann::json;

namespace {

bool valid_event_name(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
               c == ':' || c == '_';
    });
}

// An item (pet_commands.hpp) to the pet page now.
void send_item(shell::App& app, const json& item) {
    if (item.is_string()) (void)emit_app_event(app, "pet-command", item);
    else if (item.contains("menu")) (void)app.emit_to("main", "pet-menu-action", item["menu"]);
    else (void)emit_app_event(app, "pet-mcp", item["mcp"]);
}

// Kept or sent on the main thread's queue, in the order asked: the page's going and coming are
// decided there too, so nothing asked before it went can be kept behind what came since; and a
// send from the main thread would otherwise run at once, ahead of what other threads queued
// before it.
void send_in_order(shell::App& app, json item) {
    app.post_main([&app, item = std::move(item)] {
        if (!app.state<PetCommandQueue>()->hold(item)) send_item(app, item);
    });
}

// As send_in_order; a skin switch is numbered (send_skin_switch) whatever number it came with.
void send_numbered_in_order(shell::App& app, json item) {
    auto bridge = app.try_state<BridgeState>();
    if (!bridge || !is_skin_switch(item)) return send_in_order(app, std::move(item));
    bridge->update([&](BridgeMirror& m, Outbox&) { send_skin_switch(app, m, std::move(item)); });
}

}  // namespace

shell::Result<void> emit_app_event(shell::App& app, std::string_view name, const nlohmann::json& payload) {
    if (!valid_event_name(name))
        return std::unexpected("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
    return app.emit(name, payload);
}

void send_skin_switch(shell::App& app, BridgeMirror& mirror, nlohmann::json item) {
    send_in_order(app, numbered_skin_switch(std::move(item), ask_skin_switch(mirror)));
}

shell::Result<void> emit_pet_command(shell::App& app, std::string_view id) {
    send_numbered_in_order(app, json(std::string{id}));
    return {};
}

void emit_pet_mcp(shell::App& app, const nlohmann::json& event) { send_in_order(app, json{{"mcp", event}}); }

void emit_pet_menu_action(shell::App& app, const nlohmann::json& payload) {
    send_numbered_in_order(app, json{{"menu", payload}});
}

bool keep_lost_pet_event(shell::App& app, const std::string& label, const std::string& event,
                         const nlohmann::json& payload) {
    if (label != "main") return false;
    json item;
    if (event == "pet-command" && payload.is_string()) item = payload;
    else if (event == "pet-mcp") item = json{{"mcp", payload}};
    else if (event == "pet-menu-action") item = json{{"menu", payload}};
    else return false;
    if (!app.state<PetCommandQueue>()->keep_lost(item)) send_item(app, item);
    return true;
}

}  // namespace mizzlet::bridge
