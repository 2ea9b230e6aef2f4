// Relaying the user's global input to the event streams, and the two controls that keep typing
// private: privacy mode (labels hidden) and the privacy shield (labelled events withheld).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/bridge_state.hpp"
#include "shell/app.hpp"

namespace mizzlet::bridge {

// One global key or mouse-button event as the input threads see it: "keydown", "keyup",
// "mousedown", "mouseup" or "ready"; the key's label (empty for mouse events and "ready");
// "left" or "right" for mouse buttons.
struct PetInputEvent {
    std::string kind;
    std::string label;
    std::optional<std::string> button;
};

// The companion of a key event: its virtual-key code and when the hook took it.
struct InputKeyStamp {
    std::uint32_t code = 0;
    MonoTime at;
};

// {"kind", "label", "button" only when there is one}.
nlohmann::json pet_input_json(const PetInputEvent& event);

// "pet-input" to every page.
shell::Result<void> emit_pet_input(shell::App& app, const PetInputEvent& event);

// The "input" stream message for the event, masked or withheld by privacy and the shield.
void bridge_push_input(BridgeState& state, const PetInputEvent& event, std::optional<InputKeyStamp> stamp);

// The "pointer" stream message, nothing filtered.
void bridge_push_pointer(BridgeState& state, double x, double y);

// A shield request from the focus policy (manual false) or an agent (manual true); the shield
// is up while either request is. Only a change of the effective shield is announced.
void set_privacy_shield_state(BridgeState& state, shell::App& app, bool active, bool manual);

// Privacy mode from the pet page or an agent; always announced, even when unchanged.
void set_bridge_privacy_state(BridgeState& state, shell::App& app, bool enabled);

}  // namespace mizzlet::bridge
