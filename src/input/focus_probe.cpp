#include "input/focus_probe.hpp"

#include <algorithm>
#include <array>
#include <string_view>


namespace mizzlet::input {

namespace {

bool names_chromium(std::string_view part) {
    static constexpr std::array<std::string_view, 8> kPrefixes = {
        "chromium", "google-chrome", "brave", "microsoft-edge", "vivaldi", "opera", "yandex-browser", "thorium"};
    std::string lower(part);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
    return std::any_of(kPrefixes.begin(), kPrefixes.end(), [&](std::string_view p) { return lower.starts_with(p); });
}

}  // namespace

bool is_chromium_class(const WindowClassName& cls) { return names_chromium(cls.instance) || names_chromium(cls.name); }

PrivacyDecision probe_focused_control(FocusPolicy& policy, FocusSource& source, ProbeKind kind, bool automatic_shield,
                                      MonoTime now) {
    const WindowId fg = source.foreground();
    const std::uint32_t fg_pid = fg != 0 ? source.window_pid(fg) : 0;
    if (fg != 0 && fg_pid != 0 && fg_pid == source.own_pid()) return reset_focus_policy(policy);

    const WindowId focus = source.focus_window();
    const bool has_focus_window = focus != 0;
    const WindowId focus_window = focus != 0 ? focus : fg;
    if (focus_window == 0) return reset_focus_policy(policy);
    const WindowId top = fg != 0 ? fg : focus_window;

    WindowId class_window = focus_window;
    WindowClassName cls = source.window_class(focus_window);
    if (cls.empty() && fg != 0 && fg != focus_window) {
        class_window = fg;
        cls = source.window_class(fg);
    }
    if (cls.empty()) return reset_focus_policy(policy);
    bool chromium = is_chromium_class(cls);
    if (!chromium && fg != 0 && fg != class_window) chromium = is_chromium_class(source.window_class(fg));

    std::uint32_t focus_pid = source.window_pid(focus_window);
    if (focus_pid == 0) focus_pid = fg_pid;

    if (!source.has_accessibility()) return PrivacyDecision::Show;

    FocusSnapshot s{top, fg_pid, focus_pid, 0, PasswordVerdict::Undetermined, has_focus_window, chromium};
    auto element = source.focused_element();
    // The bus announces focus changes; a focused object of another program is one whose window
    // we never saw take the focus (a program without accessibility is in front now).
    if (element && element->pid != 0 && element->pid != focus_pid && element->pid != fg_pid) element.reset();
    if (!element) return decide_privacy(policy, s, kind, automatic_shield, now);

    if (element->password) s.password = *element->password ? PasswordVerdict::Password : PasswordVerdict::NotPassword;
    if (s.password != PasswordVerdict::Password && chromium) {
        if (element->pid != 0 && element->password) {
            s.details_valid = true;
            s.element_pid = element->pid;
            s.keyboard_focus = element->keyboard_focus;
            s.container = element->container;
        }
    } else {
        s.details_valid = true;
        s.element_pid = focus_pid;
        s.keyboard_focus = true;
    }
    return decide_privacy(policy, s, kind, automatic_shield, now);
}

}  // namespace mizzlet::input
