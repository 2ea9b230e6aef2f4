#include "bridge/input_relay.hpp"

#include "bridge/events.hpp"

namespace mizzlet::bridge {

using nlohmann::json;

json pet_input_json(const PetInputEvent& event) {
    json out{{"kind", event.kind}, {"label", event.label}};
    if (event.button) out["button"] = *event.button;
    return out;
}

shell::Result<void> emit_pet_input(shell::App& app, const PetInputEvent& event) {
    return emit_app_event(app, "pet-input", pet_input_json(event));
}

namespace {

void send_input(Outbox& out, const PetInputEvent& event, bool masked) {
    json payload = masked ? json{{"kind", event.kind}, {"label", ""}} : pet_input_json(event);
    out.push_back(json{{"payload", std::move(payload)}, {"type", "input"}});
}

// A new privacy period: keys shown before it no longer pair with their key-ups.
void start_new_period(BridgeState& state, BridgeMirror& m) {
    m.shown_keys.clear();
    m.privacy_changed_at = state.monotonic_now();
}

}  // namespace

void bridge_push_input(BridgeState& state, const PetInputEvent& event, std::optional<InputKeyStamp> stamp) {
    // One update, so the stream sees input in the order of the mirror's changes.
    state.update([&](BridgeMirror& m, Outbox& out) {
        const bool labelled = !event.label.empty();
        if (labelled && m.shield) return;
        if (!stamp) return send_input(out, event, labelled);

        const bool hidden = m.privacy || (m.privacy_changed_at && stamp->at < *m.privacy_changed_at);
        if (hidden) {
            m.shown_keys.erase(stamp->code);
            return send_input(out, event, labelled);
        }
        if (event.kind == "keydown") {
            m.shown_keys.insert(stamp->code);
            return send_input(out, event, false);
        }
        if (event.kind == "keyup") {
            const bool was_shown = m.shown_keys.erase(stamp->code) > 0;
            return send_input(out, event, labelled && !was_shown);
        }
        send_input(out, event, labelled);
    });
}

void bridge_push_pointer(BridgeState& state, double x, double y) {
    state.broadcast(json{{"payload", {{"x", x}, {"y", y}}}, {"type", "pointer"}});
}

void set_privacy_shield_state(BridgeState& state, shell::App& app, bool active, bool manual) {
    state.update([&](BridgeMirror& m, Outbox& out) {
        bool wanted;
        if (manual) {
            m.shield_manual = active;
            wanted = active || m.shield_auto;
        } else {
            m.shield_auto = active;
            wanted = active || m.shield_manual;
        }
        if (wanted == m.shield) return;
        m.shield = wanted;
        start_new_period(state, m);
        state.shield_active.store(wanted);
        state.shield_generation.fetch_add(1);
        (void)emit_app_event(app, "pet-privacy-shield", json{{"active", wanted}});
        out.push_back(json{{"active", wanted}, {"type", "shield"}});
    });
}

void set_bridge_privacy_state(BridgeState& state, shell::App& app, bool enabled) {
    state.update([&](BridgeMirror& m, Outbox& out) {
        if (enabled != m.privacy) {
            m.privacy = enabled;
            start_new_period(state, m);
        }
        emit_pet_mcp(app, json{{"action", "set_privacy"}, {"enabled", enabled}});
        out.push_back(json{{"privacy", enabled}, {"type", "config"}});
    });
}

}  // namespace mizzlet::bridge
