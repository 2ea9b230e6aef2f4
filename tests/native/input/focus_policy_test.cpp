// The privacy policy's rules, on a driven clock, and the probe that reads the desktop into a
// snapshot, with a fake desktop.
#include "input/focus_policy.hpp"
#include "input/focus_probe.hpp"

#include <algorithm>
#include <map>

#include <gtest/gtest.h>

#include "rig.hpp"

using namespace mizzlet;
using input::FocusSnapshot;
using input::PasswordVerdict;
using input::PrivacyDecision;
using input::ProbeKind;
using input_test::at_ms;

namespace {

constexpr PrivacyDecision kShow = PrivacyDecision::Show;
constexpr PrivacyDecision kDrop = PrivacyDecision::Drop;
constexpr PrivacyDecision kShield = PrivacyDecision::Shield;

// A Chromium window whose focused element was read: in the window's process, with the
// keyboard focus, verdict and kind as given.
FocusSnapshot chromium(input::WindowId top, PasswordVerdict verdict = PasswordVerdict::NotPassword,
                       bool container = false) {
    FocusSnapshot s;
    s.top = top;
    s.foreground_pid = 4000 + top;
    s.focus_pid = s.foreground_pid;
    s.element_pid = s.foreground_pid;
    s.password = verdict;
    s.has_focus_window = true;
    s.chromium = true;
    s.details_valid = true;
    s.keyboard_focus = true;
    s.container = container;
    return s;
}

FocusSnapshot undetermined(input::WindowId top) {
    FocusSnapshot s = chromium(top, PasswordVerdict::Undetermined);
    s.details_valid = false;
    s.element_pid = 0;
    s.keyboard_focus = false;
    return s;
}

struct Policy {
    input::FocusPolicy policy;
    bool automatic = false;  // follows the decisions as the key thread's request does
    PrivacyDecision decide(const FocusSnapshot& s, ProbeKind kind, std::int64_t ms) {
        auto d = input::decide_privacy(policy, s, kind, automatic, at_ms(ms));
        if (d != kDrop) automatic = d == kShield;
        return d;
    }
};

}  // namespace

TEST(FocusPolicy, DecisionTableForAFocusedElementInAChromiumWindow) {
    struct Row {
        PasswordVerdict verdict;
        bool container;
        bool young;
        PrivacyDecision periodic, key, text_key;
    } rows[] = {
        {PasswordVerdict::NotPassword, false, true, kShow, kShow, kShow},
        {PasswordVerdict::NotPassword, false, false, kShow, kShow, kShow},
        {PasswordVerdict::Undetermined, false, true, kShow, kDrop, kShield},
        {PasswordVerdict::NotPassword, true, true, kShow, kDrop, kShield},
        {PasswordVerdict::Undetermined, false, false, kShow, kShow, kShow},
        {PasswordVerdict::NotPassword, true, false, kShow, kShow, kShow},
    };
    for (const auto& row : rows) {
        const ProbeKind kinds[] = {ProbeKind::Periodic, ProbeKind::Key, ProbeKind::TextKeyDown};
        const PrivacyDecision want[] = {row.periodic, row.key, row.text_key};
        for (int k = 0; k < 3; ++k) {
            input::FocusPolicy policy;  // own shield off throughout
            const auto s = chromium(1, row.verdict, row.container);
            (void)input::decide_privacy(policy, undetermined(1), ProbeKind::Periodic, false,
                                        at_ms(0));  // first seen at 0
            const std::int64_t now = row.young ? 1999 : 2000;
            EXPECT_EQ(input::decide_privacy(policy, s, kinds[k], false, at_ms(now)), want[k])
                << "verdict " << int(row.verdict) << " container " << row.container << " young " << row.young
                << " kind " << k;
        }
    }
}

TEST(FocusPolicy, PasswordsShieldAndOtherProgramsShow) {
    Policy p;
    FocusSnapshot password = chromium(7, PasswordVerdict::Password);
    password.chromium = false;
    EXPECT_EQ(p.decide(password, ProbeKind::Key, 0), kShield);
    EXPECT_TRUE(p.policy.own_shield);
    EXPECT_EQ(p.policy.own_target, (input::FocusTarget{7, 4007}));

    FocusSnapshot editor = password;
    editor.password = PasswordVerdict::NotPassword;
    EXPECT_EQ(p.decide(editor, ProbeKind::TextKeyDown, 10), kShow);
    EXPECT_FALSE(p.policy.own_shield);
    EXPECT_FALSE(p.policy.current);

    // Nothing known of the window or its process: keys are dropped, checks show.
    FocusSnapshot nobody = undetermined(0);
    EXPECT_EQ(p.decide(nobody, ProbeKind::Key, 20), kDrop);
    EXPECT_EQ(p.decide(nobody, ProbeKind::Periodic, 20), kShow);
    nobody = undetermined(5);
    nobody.foreground_pid = nobody.focus_pid = 0;
    EXPECT_EQ(p.decide(nobody, ProbeKind::TextKeyDown, 30), kDrop);
}

TEST(FocusPolicy, AYoungChromiumWindowHidesUntilItIsJudged) {
    Policy p;
    // Nothing can be read of the focused element: a letter raises the shield, an arrow is
    // dropped, a periodic check holds the policy's own shield for 500 ms, then lets it go.
    EXPECT_EQ(p.decide(undetermined(1), ProbeKind::TextKeyDown, 0), kShield);
    EXPECT_EQ(p.decide(undetermined(1), ProbeKind::Key, 10), kShield);  // own shield held
    EXPECT_EQ(p.decide(undetermined(1), ProbeKind::Periodic, 400), kShield);
    EXPECT_EQ(p.decide(undetermined(1), ProbeKind::Periodic, 509), kShield);
    EXPECT_EQ(p.decide(undetermined(1), ProbeKind::Periodic, 510), kShow);  // 500 ms since the hold began at 10
    EXPECT_FALSE(p.policy.own_shield);
    EXPECT_EQ(p.decide(undetermined(1), ProbeKind::Key, 600), kDrop);
    EXPECT_EQ(p.decide(undetermined(1), ProbeKind::Periodic, 600), kShow);
    // Past two seconds, still never judged: keys are left out, text keys too.
    EXPECT_EQ(p.decide(undetermined(1), ProbeKind::TextKeyDown, 2000), kDrop);
}

TEST(FocusPolicy, AConfirmedWindowShowsAtOnceAndAFreshFocusSettlesFirst) {
    Policy p;
    EXPECT_EQ(p.decide(chromium(1), ProbeKind::TextKeyDown, 0), kShow);  // a real text field: confirmed
    FocusSnapshot page = chromium(1, PasswordVerdict::NotPassword, /*container=*/true);
    EXPECT_EQ(p.decide(page, ProbeKind::TextKeyDown, 100), kShow);  // not young any more

    // Focus elsewhere and back: the element is not focused in, and the change is fresh.
    FocusSnapshot away = chromium(1);
    away.element_pid = 1;
    EXPECT_EQ(p.decide(chromium(2), ProbeKind::TextKeyDown, 200), kShow);
    EXPECT_EQ(p.decide(away, ProbeKind::Key, 300), kDrop);  // back to 1 at 300: fresh
    EXPECT_EQ(p.decide(away, ProbeKind::Key, 699), kDrop);
    EXPECT_EQ(p.decide(away, ProbeKind::Key, 700), kShow);  // settled
}

TEST(FocusPolicy, TheOwnShieldDropsOnceTheWindowIsNoLongerYoung) {
    Policy p;
    FocusSnapshot page = chromium(3, PasswordVerdict::Undetermined);
    EXPECT_EQ(p.decide(page, ProbeKind::TextKeyDown, 0), kShield);
    EXPECT_EQ(p.decide(page, ProbeKind::Periodic, 1999), kShield);
    EXPECT_EQ(p.decide(page, ProbeKind::Periodic, 2000), kShow);
    EXPECT_FALSE(p.policy.own_shield);
    // Without the key thread's request behind it the policy's mark does not hold anything.
    input::FocusPolicy fresh;
    (void)input::decide_privacy(fresh, page, ProbeKind::TextKeyDown, false, at_ms(0));
    EXPECT_EQ(input::decide_privacy(fresh, page, ProbeKind::Key, false, at_ms(10)), kDrop);
}

TEST(FocusPolicy, RemembersSixtyFourWindowsAndEvictsTheLeastRecentlySeen) {
    input::FocusPolicy policy;
    for (input::WindowId w = 1; w <= 64; ++w)
        (void)input::decide_privacy(policy, undetermined(w), ProbeKind::Periodic, false, at_ms(w));
    (void)input::decide_privacy(policy, undetermined(1), ProbeKind::Periodic, false, at_ms(100));  // seen again
    (void)input::decide_privacy(policy, undetermined(65), ProbeKind::Periodic, false, at_ms(101));
    ASSERT_EQ(policy.memory.size(), 64u);
    auto has = [&](input::WindowId w) {
        return std::any_of(policy.memory.begin(), policy.memory.end(),
                           [&](const auto& e) { return e.target.window == w; });
    };
    EXPECT_TRUE(has(1));
    EXPECT_FALSE(has(2));  // the oldest last seen
    EXPECT_TRUE(has(65));
    EXPECT_EQ(policy.memory[1].target.window, 64u);  // the last entry moved into the gap
    // Window 2 is new again: young, so a text key shields.
    EXPECT_EQ(input::decide_privacy(policy, undetermined(2), ProbeKind::TextKeyDown, false, at_ms(5000)), kShield);
}

TEST(FocusPolicy, AnInstantAheadOfNowCountsAsNoTime) {
    input::FocusPolicy policy;
    (void)input::decide_privacy(policy, undetermined(9), ProbeKind::Periodic, false, at_ms(10'000));
    // The clock reads earlier than the first sighting: still young.
    EXPECT_EQ(input::decide_privacy(policy, undetermined(9), ProbeKind::TextKeyDown, false, at_ms(0)), kShield);
}

// --- the probe ------------------------------------------------------------------------------

namespace {

struct FakeDesktop final : input::FocusSource {
    input::WindowId front = 10, focus = 10;
    std::map<input::WindowId, input::WindowClassName> classes{{10, {"pwhelper", "Pwhelper"}}};
    std::map<input::WindowId, std::uint32_t> pids{{10, 500}};
    bool accessibility = true;
    std::optional<input::FocusedElement> element;

    input::WindowId foreground() override { return front; }
    input::WindowId focus_window() override { return focus; }
    input::WindowClassName window_class(input::WindowId w) override {
        return classes.count(w) ? classes[w] : input::WindowClassName{};
    }
    std::uint32_t window_pid(input::WindowId w) override { return pids.count(w) ? pids[w] : 0; }
    std::uint32_t own_pid() override { return 42; }
    bool has_accessibility() override { return accessibility; }
    std::optional<input::FocusedElement> focused_element() override { return element; }
};

PrivacyDecision probe(input::FocusPolicy& policy, FakeDesktop& desktop, ProbeKind kind, std::int64_t ms = 0,
                      bool automatic = false) {
    return input::probe_focused_control(policy, desktop, kind, automatic, at_ms(ms));
}

}  // namespace

TEST(FocusProbe, BrowserClassesOfTheChromiumFamily) {
    struct Case {
        input::WindowClassName cls;
        bool chromium;
    } cases[] = {
        {{"chromium", "Chromium"}, true},
        {{"google-chrome", "Google-chrome"}, true},
        {{"crx_abcdef", "Google-chrome-beta"}, true},  // an installed web app
        {{"brave-browser", "Brave-browser"}, true},
        {{"microsoft-edge-dev", "Microsoft-edge-dev"}, true},
        {{"vivaldi-stable", "Vivaldi-stable"}, true},
        {{"Navigator", "firefox"}, false},
        {{"gnome-terminal-server", "Gnome-terminal"}, false},
        {{"", ""}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(input::is_chromium_class(c.cls), c.chromium) << c.cls.instance;
}

TEST(FocusProbe, PasswordFieldsOfOtherProgramsShield) {
    FakeDesktop desktop;
    input::FocusPolicy policy;
    desktop.element = input::FocusedElement{500, true, false, true};
    EXPECT_EQ(probe(policy, desktop, ProbeKind::Periodic), kShield);
    desktop.element->password = false;
    EXPECT_EQ(probe(policy, desktop, ProbeKind::TextKeyDown), kShow);
    // A focus announced by a program no longer in front does not count.
    desktop.element = input::FocusedElement{777, true, false, true};
    EXPECT_EQ(probe(policy, desktop, ProbeKind::Key), kShow);
}

TEST(FocusProbe, ResetsForTheProgramsOwnWindowAndForUnknownWindows) {
    FakeDesktop desktop;
    input::FocusPolicy policy;
    desktop.classes[10] = {"chromium", "Chromium"};
    EXPECT_EQ(probe(policy, desktop, ProbeKind::TextKeyDown), kShield);  // young, nothing judged
    EXPECT_TRUE(policy.own_shield);

    desktop.pids[10] = 42;  // our own window in front
    EXPECT_EQ(probe(policy, desktop, ProbeKind::TextKeyDown, 10, true), kShow);
    EXPECT_FALSE(policy.own_shield);
    EXPECT_FALSE(policy.current);
    EXPECT_EQ(policy.memory.size(), 1u);  // the memory stays

    desktop.pids[10] = 500;
    desktop.front = desktop.focus = 0;
    EXPECT_EQ(probe(policy, desktop, ProbeKind::Key), kShow);
    desktop.front = desktop.focus = 11;  // no WM_CLASS
    EXPECT_EQ(probe(policy, desktop, ProbeKind::Key), kShow);
}

TEST(FocusProbe, ChromiumRulesNeedAccessibilityAndFollowTheElement) {
    FakeDesktop desktop;
    desktop.classes[10] = {"google-chrome", "Google-chrome"};
    input::FocusPolicy policy;
    desktop.accessibility = false;  // nothing to judge with: every key shows
    EXPECT_EQ(probe(policy, desktop, ProbeKind::TextKeyDown), kShow);
    EXPECT_TRUE(policy.memory.empty());

    desktop.accessibility = true;
    EXPECT_EQ(probe(policy, desktop, ProbeKind::Key, 0), kDrop);  // an arrow in a young window
    EXPECT_EQ(probe(policy, desktop, ProbeKind::Periodic, 0), kShow);
    desktop.element = input::FocusedElement{500, false, false, true};  // a plain text field
    EXPECT_EQ(probe(policy, desktop, ProbeKind::TextKeyDown, 50), kShow);
    ASSERT_EQ(policy.memory.size(), 1u);
    EXPECT_TRUE(policy.memory[0].confirmed);

    // The focus window's class decides, else the foreground's: a browser's popup without a class.
    FakeDesktop popup;
    popup.classes = {{20, {"chromium", "Chromium"}}};
    popup.front = 20;
    popup.focus = 21;
    popup.pids = {{20, 600}, {21, 600}};
    input::FocusPolicy second;
    EXPECT_EQ(probe(second, popup, ProbeKind::TextKeyDown), kShield);
    popup.classes[21] = {"dialog", "Dialog"};  // the focus window has a class of its own
    input::FocusPolicy third;
    EXPECT_EQ(probe(third, popup, ProbeKind::TextKeyDown), kShield);  // the foreground is still a browser
}
