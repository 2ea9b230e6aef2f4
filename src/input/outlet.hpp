// Where the input threads' work goes: the pages (events), the bridge's event stream, the pet's
// hit record, and the time of the last hook input that the pointer poller watches.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "bridge/bridge_state.hpp"
#include "bridge/input_relay.hpp"
#include "common/time.hpp"
#include "input/hit.hpp"
#include "shell/app.hpp"

namespace mizzlet::input {

struct InputOutlet {
    shell::App& app;
    bridge::BridgeState& bridge;
    PetHitState& hit;
    std::atomic<std::int64_t>& last_hook_input_ms;  // unix ms of the last record off either channel
    common::ClockMs wall = common::unix_now_ms;
};

// "pet-pointer" {x, y} to the pages, then the "pointer" stream message.
void send_pointer(InputOutlet& out, LogicalPoint p);

// "pet-input" to the pages, then the "input" stream message (`key` for key events only).
void send_input(InputOutlet& out, const bridge::PetInputEvent& event, std::optional<bridge::InputKeyStamp> key);

void note_hook_input(InputOutlet& out);

}  // namespace mizzlet::input
