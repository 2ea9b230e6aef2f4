#include "input/outlet.hpp"

#include "bridge/events.hpp"

namespace mizzlet::input {

void send_pointer(InputOutlet& out, LogicalPoint p) {
    // Members in the order x, y; a value that is not finite goes out as null.
    (void)bridge::emit_app_event(out.app, "pet-pointer", nlohmann::json{{"x", p.x}, {"y", p.y}});
    bridge::bridge_push_pointer(out.bridge, p.x, p.y);
}

void send_input(InputOutlet& out, const bridge::PetInputEvent& event, std::optional<bridge::InputKeyStamp> key) {
    (void)bridge::emit_pet_input(out.app, event);
    bridge::bridge_push_input(out.bridge, event, key);
}

void note_hook_input(InputOutlet& out) { out.last_hook_input_ms.store(out.wall()); }

}  // namespace mizzlet::input
