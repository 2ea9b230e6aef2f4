// The two hook procedures: what the hook thread does with each raw key and mouse transition
// before it leaves the thread through the key and pointer channels. Both only touch state of
// their own, read the shield mirror and send without blocking.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "bridge/bridge_state.hpp"
#include "input/channel.hpp"

namespace mizzlet::input {

using MonoTime = bridge::MonoTime;
using WindowId = std::uint32_t;  // a top-level window of the desktop; 0 = none

inline constexpr std::size_t kKeyChannelCapacity = 128;
inline constexpr std::size_t kPointerChannelCapacity = 256;

struct KeyHookRecord {
    MonoTime at;              // when the hook saw the transition
    std::uint64_t press = 0;  // the key's press number; an up carries the number of its down
    WindowId foreground = 0;  // the window in front at the transition
    std::uint32_t vk = 0;     // virtual-key number, 0..255
    bool down = false;
};

enum class PointerTag : std::uint8_t { Button = 0, Move = 1 };

struct MouseHookRecord {
    PointerTag tag = PointerTag::Move;
    std::uint8_t button_code = 0;  // 0 left up, 1 left down, 2 right down or up
    std::int32_t x = 0, y = 0;     // physical screen pixels
    const char* kind = "";         // "mousedown" / "mouseup" for buttons
    const char* button = "";       // "left" / "right" for buttons
};

// Set once by start_input_threads and only read afterwards.
struct InputContext {
    std::shared_ptr<Channel<KeyHookRecord>> keys = std::make_shared<Channel<KeyHookRecord>>(kKeyChannelCapacity);
    std::shared_ptr<Channel<MouseHookRecord>> pointer =
        std::make_shared<Channel<MouseHookRecord>>(kPointerChannelCapacity);
    std::shared_ptr<bridge::BridgeState> bridge;
};

// Keyboard side: one record per press and one per release. The transition table drops
// auto-repeated downs and duplicate ups before anything else, so a key held across a shield
// change gives no second down afterwards.
class KeyboardHook {
public:
    explicit KeyboardHook(const InputContext& context) : context_(context) {}

    // `foreground` is asked only for a record that will be sent.
    void on_key(std::uint32_t vk, bool down, MonoTime now, const std::function<WindowId()>& foreground);

private:
    struct Entry {
        std::uint64_t press = 0;
        bool down = false;
    };
    const InputContext& context_;
    std::array<Entry, 256> table_{};
};

enum class MouseMessage { Move, LeftDown, LeftUp, RightDown, RightUp };

struct ScreenPoint {
    std::int32_t x = 0, y = 0;
};

// Mouse side: moves are thinned to one per 16 ms (12 ms while the left button is held) by the
// hook's own 32-bit millisecond time stamps, which wrap; buttons always pass. `where` is asked
// only for a record that will be sent; without an answer nothing is sent.
class MouseHook {
public:
    explicit MouseHook(const InputContext& context) : context_(context) {}

    void on_message(MouseMessage message, std::uint32_t time_ms,
                    const std::function<std::optional<ScreenPoint>()>& where);

private:
    const InputContext& context_;
    bool left_button_down_ = false;
    std::uint32_t last_move_time_ = 0;
};

}  // namespace mizzlet::input
