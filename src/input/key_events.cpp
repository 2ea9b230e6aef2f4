#include "input/key_events.hpp"

#include <variant>

#include "input/key_labels.hpp"

namespace mizzlet::input {

void KeyEventThread::start() {
    seen_shield_changes_ = out_.bridge.shield_generation.load();
    deadline_ = ports_.now();
    send_input(out_, bridge::PetInputEvent{"ready", "", std::nullopt}, std::nullopt);
}

void KeyEventThread::forget_shown_keys_if_shield_changed() {
    const std::uint64_t changes = out_.bridge.shield_generation.load();
    if (changes == seen_shield_changes_) return;
    seen_shield_changes_ = changes;
    shown_.fill({});
}

void KeyEventThread::set_automatic_shield(bool active) {
    automatic_shield_ = active;
    bridge::set_privacy_shield_state(out_.bridge, out_.app, active, false);
}

void KeyEventThread::periodic_check() {
    const MonoTime now = ports_.now();
    set_automatic_shield(ports_.probe(ProbeKind::Periodic, automatic_shield_, now) == PrivacyDecision::Shield);
    forget_shown_keys_if_shield_changed();
    deadline_ = now + kCheckInterval;
}

void KeyEventThread::show(const KeyHookRecord& record, bool down, std::string_view label) {
    send_input(out_, bridge::PetInputEvent{down ? "keydown" : "keyup", std::string(label), std::nullopt},
               bridge::InputKeyStamp{record.vk, record.at});
}

void KeyEventThread::on_record(const KeyHookRecord& record) {
    note_hook_input(out_);
    forget_shown_keys_if_shield_changed();
    if (out_.bridge.shield_active.load()) return;
    auto label = key_label(record.vk);
    if (!label) return;

    const MonoTime now = ports_.now();
    const ProbeKind kind = record.down && is_text_key(record.vk) ? ProbeKind::TextKeyDown : ProbeKind::Key;
    Shown& entry = shown_[record.vk];
    // The up of a down the pet showed is always shown, so no key stays pressed on the pet.
    auto release_shown = [&] {
        if (record.down || !entry.shown || entry.press != record.press) return false;
        entry = {};
        show(record, false, *label);
        return true;
    };

    switch (ports_.probe(kind, automatic_shield_, now)) {
        case PrivacyDecision::Shield:
            set_automatic_shield(true);
            shown_.fill({});
            seen_shield_changes_ = out_.bridge.shield_generation.load();
            deadline_ = now + kCheckAfterHiding;
            return;
        case PrivacyDecision::Drop:
            deadline_ = now + kCheckAfterHiding;
            release_shown();
            return;
        case PrivacyDecision::Show: break;
    }
    set_automatic_shield(false);
    deadline_ = now + kCheckInterval;
    forget_shown_keys_if_shield_changed();
    if (out_.bridge.shield_active.load()) return;  // an agent's shield
    if (release_shown()) return;

    const bool in_time = now - record.at <= kMaxKeyAge;  // an instant ahead of now counts as no age
    if (record.foreground == 0 || record.foreground != ports_.foreground_now() || !in_time) return;
    if (record.down) {
        entry = {true, record.press};
        show(record, true, *label);
    } else {
        entry = {};  // its down was never shown
    }
}

void key_event_loop(Channel<KeyHookRecord>& records, KeyEventThread& thread) {
    thread.start();
    for (;;) {
        if (thread.now() >= thread.deadline()) thread.periodic_check();
        auto next = records.recv_until(thread.deadline());
        if (std::holds_alternative<Disconnected>(next)) return;
        if (auto* record = std::get_if<KeyHookRecord>(&next)) thread.on_record(*record);
    }
}

}  // namespace mizzlet::input
