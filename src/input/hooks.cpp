#include "input/hooks.hpp"

namespace mizzlet::input {

void KeyboardHook::on_key(std::uint32_t vk, bool down, MonoTime now, const std::function<WindowId()>& foreground) {
    if (vk > 255) return;
    Entry& entry = table_[vk];
    if (entry.down == down) return;  // auto-repeat, or an up whose down we never saw
    entry.down = down;
    if (down) ++entry.press;
    if (context_.bridge && context_.bridge->shield_active.load()) return;
    (void)context_.keys->try_send(KeyHookRecord{now, entry.press, foreground ? foreground() : 0, vk, down});
}

void MouseHook::on_message(MouseMessage message, std::uint32_t time_ms,
                           const std::function<std::optional<ScreenPoint>()>& where) {
    MouseHookRecord record;
    switch (message) {
        case MouseMessage::Move: {
            const std::uint32_t limit = left_button_down_ ? 12 : 16;
            if (static_cast<std::uint32_t>(time_ms - last_move_time_) < limit) return;
            last_move_time_ = time_ms;
            record.tag = PointerTag::Move;
            break;
        }
        case MouseMessage::LeftDown:
            left_button_down_ = true;
            record = {PointerTag::Button, 1, 0, 0, "mousedown", "left"};
            break;
        case MouseMessage::LeftUp:
            left_button_down_ = false;
            record = {PointerTag::Button, 0, 0, 0, "mouseup", "left"};
            break;
        case MouseMessage::RightDown: record = {PointerTag::Button, 2, 0, 0, "mousedown", "right"}; break;
        case MouseMessage::RightUp: record = {PointerTag::Button, 2, 0, 0, "mouseup", "right"}; break;
    }
    auto point = where ? where() : std::nullopt;
    if (!point) return;
    record.x = point->x;
    record.y = point->y;
    (void)context_.pointer->try_send(record);
}

}  // namespace mizzlet::input
