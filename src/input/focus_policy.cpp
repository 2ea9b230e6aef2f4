#include "input/focus_policy.hpp"

#include <algorithm>

namespace mizzlet::input {

namespace {

// An instant later than now counts as no time at all.
MonoTime::duration since(MonoTime then, MonoTime now) { return now > then ? now - then : MonoTime::duration::zero(); }

FocusMemoryEntry& remember(FocusPolicy& policy, FocusTarget target, MonoTime now) {
    auto& memory = policy.memory;
    auto it = std::find_if(memory.begin(), memory.end(), [&](const auto& e) { return e.target == target; });
    if (it != memory.end()) {
        it->last_seen = now;
        return *it;
    }
    if (memory.size() >= kFocusMemorySize) {
        // The least recently seen goes (the first of equals); the last entry takes its place.
        auto oldest = std::min_element(memory.begin(), memory.end(),
                                       [](const auto& a, const auto& b) { return a.last_seen < b.last_seen; });
        *oldest = memory.back();
        memory.pop_back();
    }
    memory.push_back({now, now, target, false});
    return memory.back();
}

PrivacyDecision shield_for(FocusPolicy& policy, FocusTarget target) {
    policy.own_shield = true;
    policy.own_target = target;
    return PrivacyDecision::Shield;
}

PrivacyDecision show_without_own_shield(FocusPolicy& policy) {
    policy.own_shield = false;
    return PrivacyDecision::Show;
}

// Nothing decided the key: leave it out, except a text key in a young window raises the shield.
PrivacyDecision final_rule(FocusPolicy& policy, ProbeKind kind, bool young, FocusTarget target) {
    switch (kind) {
        case ProbeKind::Periodic: return PrivacyDecision::Show;
        case ProbeKind::Key: return PrivacyDecision::Drop;
        case ProbeKind::TextKeyDown: return young ? shield_for(policy, target) : PrivacyDecision::Drop;
    }
    return PrivacyDecision::Drop;
}

}  // namespace

PrivacyDecision reset_focus_policy(FocusPolicy& policy) {
    policy.current.reset();
    policy.own_shield = false;
    policy.undetermined_since.reset();
    return PrivacyDecision::Show;
}

PrivacyDecision decide_privacy(FocusPolicy& policy, const FocusSnapshot& s, ProbeKind kind, bool automatic_shield,
                               MonoTime now) {
    const std::uint32_t pid = s.foreground_pid != 0 ? s.foreground_pid : s.focus_pid;
    const FocusTarget target{s.top, pid};

    if (s.password == PasswordVerdict::Password) {
        policy.own_shield = s.top != 0;
        policy.own_target = target;
        policy.undetermined_since.reset();
        return PrivacyDecision::Shield;
    }
    if (!s.chromium) return reset_focus_policy(policy);
    if (pid == 0 || s.top == 0) {
        policy.undetermined_since.reset();
        return kind == ProbeKind::Periodic ? PrivacyDecision::Show : PrivacyDecision::Drop;
    }

    if (!policy.current || policy.current->first != target) policy.current = {target, now};
    const bool fresh = since(policy.current->second, now) < kFreshFocus;
    FocusMemoryEntry& entry = remember(policy, target, now);
    const bool young = !entry.confirmed && since(entry.first_seen, now) < kYoungWindow;
    const bool own = automatic_shield && policy.own_shield && policy.own_target == target;

    if (s.details_valid) {
        policy.undetermined_since.reset();
        const bool focused_in = s.has_focus_window && (s.element_pid == s.focus_pid ||
                                                       (s.foreground_pid != 0 && s.element_pid == s.foreground_pid));
        if (focused_in && s.keyboard_focus) {
            if (s.password == PasswordVerdict::NotPassword && !s.container) {
                entry.confirmed = true;
                return show_without_own_shield(policy);
            }
            if (own) return young ? PrivacyDecision::Shield : show_without_own_shield(policy);
            if (young) {
                if (kind == ProbeKind::TextKeyDown) return shield_for(policy, target);
                return kind == ProbeKind::Periodic ? PrivacyDecision::Show : PrivacyDecision::Drop;
            }
            return show_without_own_shield(policy);
        }
        const bool settling = fresh || young;
        if (own) return settling ? PrivacyDecision::Shield : show_without_own_shield(policy);
        if (!settling) return show_without_own_shield(policy);
        return final_rule(policy, kind, young, target);
    }

    if (own) {
        if (!policy.undetermined_since) policy.undetermined_since = now;
        if (since(*policy.undetermined_since, now) < kUndeterminedHold) return PrivacyDecision::Shield;
        policy.undetermined_since.reset();
        return show_without_own_shield(policy);
    }
    policy.undetermined_since.reset();
    return final_rule(policy, kind, young, target);
}

}  // namespace mizzlet::input
