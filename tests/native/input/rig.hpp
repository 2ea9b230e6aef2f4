// What the input tests share: a fake application with window "main" at a known place, the real
// bridge state with a subscriber on its event stream, and driven clocks.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/bridge_state.hpp"
#include "input/hit.hpp"
#include "input/outlet.hpp"
#include "support/fake_app.hpp"

namespace mizzlet::input_test {

// The stream messages waiting in a subscription, without waiting for more.
inline std::vector<nlohmann::json> drain(bridge::StreamReceiver& receiver) {
    std::vector<bridge::StreamQueue::Frame> frames;
    (void)receiver.take(frames);
    std::vector<nlohmann::json> out;
    for (const auto& frame : frames) out.push_back(nlohmann::json::parse(frame->substr(6, frame->size() - 8)));
    return out;
}

inline bridge::MonoTime at_ms(std::int64_t ms) { return bridge::MonoTime(std::chrono::milliseconds(ms)); }

// Window "main": 560 x 636 logical pixels at scale 1 at (100, 200), click-through on as the
// setup leaves it. Both clocks are driven: `wall_ms` (unix ms) and `mono_ms` (monotonic).
struct InputRig {
    test_support::FakeApp app;
    std::shared_ptr<test_support::FakeWindow> window = app.add_window("main");
    std::shared_ptr<input::PetHitState> hit = std::make_shared<input::PetHitState>();
    std::shared_ptr<bridge::BridgeState> bridge = bridge::make_bridge_state();
    std::atomic<std::int64_t> last_hook_input_ms{0};
    std::int64_t wall_ms = 1'700'000'000'000;
    std::int64_t mono_ms = 1'000'000;
    input::InputOutlet out{app, *bridge, *hit, last_hook_input_ms, [this] { return wall_ms; }};
    bridge::Subscription stream = bridge->subscribe();

    InputRig() {
        app.manage(hit);
        bridge->monotonic_now = [this] { return at_ms(mono_ms); };
        input::update_pet_geometry(app);
        input::set_click_through(app, true);
    }

    bridge::MonoTime mono() const { return at_ms(mono_ms); }

    // Events sent to the pages, by name.
    std::vector<nlohmann::json> events(const std::string& name) {
        std::vector<nlohmann::json> out;
        for (const auto& e : app.emitted())
            if (e.name == name) out.push_back(e.payload);
        return out;
    }
    // Stream messages since the last call, of one type (their payload, or the whole message
    // for "shield").
    std::vector<nlohmann::json> messages(const std::string& type) {
        for (auto& m : drain(stream.receiver)) seen.push_back(std::move(m));
        std::vector<nlohmann::json> out;
        for (const auto& m : seen)
            if (m["type"] == type) out.push_back(m.contains("payload") ? m["payload"] : m);
        return out;
    }
    std::vector<nlohmann::json> seen;
};

}  // namespace mizzlet::input_test
