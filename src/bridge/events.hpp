// Page events that the bridge and the input threads send to the pages.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/app.hpp"

namespace mizzlet::bridge {

struct BridgeMirror;

// Emits a named event to every page. Names hold only letters, digits and "-", "/", ":", "_";
// any other name is refused before it reaches the shell.
shell::Result<void> emit_app_event(shell::App& app, std::string_view name, const nlohmann::json& payload);

// "pet-command" with a pet command id ("skin:cat", "action:open-menu", ...) as a JSON string:
// the one channel from the native side to the pet page's actions. Until the page listens, the
// command is kept for it (PetCommandQueue, a managed state). A skin asked for by an agent or
// another window is "agent-skin:<id>": the page switches it without taking it for the user's.
// A skin switch ("skin:<id>", "agent-skin:<id>") is numbered here.
shell::Result<void> emit_pet_command(shell::App& app, std::string_view id);

// A skin switch item (pet_commands.hpp) numbered from `mirror`, whose lock the caller holds (an
// agent's switch_skin, which sets the mirror's skin in the same step), then kept or sent as
// emit_pet_command's. Any number the item came with gives way to the mirror's next one.
void send_skin_switch(shell::App& app, BridgeMirror& mirror, nlohmann::json item);

// "pet-mcp" with an agent's request to the pet, kept like a pet command until the page listens;
// failures are not the caller's concern.
void emit_pet_mcp(shell::App& app, const nlohmann::json& event);

// "pet-menu-action" to the pet window with a choice made in the control centre, kept like a pet
// command until the page listens: a skin picked there and one asked by an agent a moment before
// reach the page in the order asked. A skin picked there is numbered like a pet command's,
// whatever "skinSwitch" the payload came with.
void emit_pet_menu_action(shell::App& app, const nlohmann::json& payload);

// One of those three that did not reach the pet window's page, which went away on its way (its
// web process ended): kept for the next page ahead of what was asked since, or sent to the page
// that listens by now. Main thread. False for any other event or window.
bool keep_lost_pet_event(shell::App& app, const std::string& label, const std::string& event,
                         const nlohmann::json& payload);

// All three are kept or sent on the main thread, through its queue, from whichever thread asks:
// one asked on the main thread (the tray, a shortcut, a page's command) never overtakes one an
// agent asked before it on a bridge thread, and whether the page listens is known there, where
// the page's going is learnt.

}  // namespace mizzlet::bridge
