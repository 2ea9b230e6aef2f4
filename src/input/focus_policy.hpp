// Whether a key may be shown: the focused control is read into a snapshot (see focus_probe),
// and this small state machine turns it into show, drop or shield. Password fields are trusted
// directly; Chromium windows, whose focused element often cannot be judged, follow rules that
// lean towards hiding while the window or the focus change is new.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "input/hooks.hpp"

namespace mizzlet::input {

enum class PrivacyDecision { Show = 0, Drop = 1, Shield = 2 };
enum class PasswordVerdict { Password = 0, NotPassword = 1, Undetermined = 2 };
enum class ProbeKind { Periodic = 0, Key = 1, TextKeyDown = 2 };

struct FocusSnapshot {
    WindowId top = 0;  // the window in front, else the focus window
    std::uint32_t foreground_pid = 0;
    std::uint32_t focus_pid = 0;    // the foreground pid when the focus window's is unknown
    std::uint32_t element_pid = 0;  // the process of the focused element
    PasswordVerdict password = PasswordVerdict::Undetermined;
    bool has_focus_window = false;
    bool chromium = false;
    bool details_valid = false;  // element pid, keyboard focus and kind were all read
    bool keyboard_focus = false;
    bool container = false;  // the element is a document, window or pane, not a field
};

struct FocusTarget {
    WindowId window = 0;
    std::uint32_t pid = 0;
    bool operator==(const FocusTarget&) const = default;
};

struct FocusMemoryEntry {
    MonoTime first_seen;
    MonoTime last_seen;
    FocusTarget target;
    bool confirmed = false;  // a real non-password text field with keyboard focus was seen in it
};

inline constexpr std::size_t kFocusMemorySize = 64;
inline constexpr std::chrono::milliseconds kYoungWindow{2000};
inline constexpr std::chrono::milliseconds kFreshFocus{400};
inline constexpr std::chrono::milliseconds kUndeterminedHold{500};

struct FocusPolicy {
    bool own_shield = false;
    FocusTarget own_target;
    std::optional<std::pair<FocusTarget, MonoTime>> current;  // the target and since when
    std::optional<MonoTime> undetermined_since;
    std::vector<FocusMemoryEntry> memory;  // at most kFocusMemorySize
};

// `automatic_shield`: what the key thread last requested of the bridge.
PrivacyDecision decide_privacy(FocusPolicy& policy, const FocusSnapshot& snapshot, ProbeKind kind,
                               bool automatic_shield, MonoTime now);

// Forgets the current target, the own shield and the hold (not the memory); answers show.
PrivacyDecision reset_focus_policy(FocusPolicy& policy);

}  // namespace mizzlet::input
