// The global shortcuts on a virtual display of their own (tests/with_xvfb.sh), as the user meets
// them: real grabs, keys pressed by another client (XTest), the layout switched with setxkbmap and
// another program holding a key.
#include <linux/input-event-codes.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "shell/gtk/global_shortcuts.hpp"
#include "support/wait.hpp"

// Last: Xlib's macros (None, Window, Bool) would clash with the program's names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

using namespace mizzlet;
using ::testing::HasSubstr;

namespace {

// A grab of `client`'s; false when the server refuses it (another client holds it).
bool try_grab(Display* client, KeyCode key, unsigned modifiers) {
    static bool refused;
    refused = false;
    XSync(client, False);
    auto* earlier = XSetErrorHandler([](Display*, XErrorEvent* error) {
        refused = refused || error->error_code == BadAccess;
        return 0;
    });
    XGrabKey(client, key, modifiers, DefaultRootWindow(client), False, GrabModeAsync, GrabModeAsync);
    XSync(client, False);
    XSetErrorHandler(earlier);
    return !refused;
}

// Another client's look at a key combination on the root window: true while a client holds its
// grab (the server refuses this one's).
bool held_by_a_client(Display* probe, KeyCode key, unsigned modifiers) {
    if (!try_grab(probe, key, modifiers)) return true;
    XUngrabKey(probe, key, modifiers, DefaultRootWindow(probe));
    XSync(probe, False);
    return false;
}

// Looks, after each request the program's own connection makes, whether one of `keys` (with
// Ctrl+Shift) is still grabbed: a press in between would otherwise be lost.
struct GrabWatch {
    Display* probe = nullptr;
    std::vector<KeyCode> keys;
    int requests = 0;
    int let_go = 0;
    static inline GrabWatch* current = nullptr;
    static int after_request(Display* program) {
        XSync(program, False);  // the request has been carried out
        GrabWatch& w = *current;
        ++w.requests;
        auto held = [&](KeyCode key) { return held_by_a_client(w.probe, key, ControlMask | ShiftMask); };
        if (std::none_of(w.keys.begin(), w.keys.end(), held)) ++w.let_go;
        return 0;
    }
};

// Every event the program's connection has from the server by now, handled.
void handle_pending_x_events(Display* program) {
    XSync(program, False);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

Display* program() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

// The key at a place on the keyboard, by the server's name for it ("AD01": row D, first key).
KeyCode key_named(Display* x, const char* name) {
    XkbDescPtr xkb = XkbGetMap(x, 0, XkbUseCoreKbd);
    KeyCode found = 0;
    if (xkb && XkbGetNames(x, XkbKeyNamesMask, xkb) == Success) {
        for (int k = xkb->min_key_code; k <= xkb->max_key_code && !found; ++k)
            if (std::strncmp(xkb->names->keys[k].name, name, XkbKeyNameLength) == 0) found = KeyCode(k);
    }
    if (xkb) XkbFreeKeyboard(xkb, 0, True);
    EXPECT_NE(found, 0) << name;
    return found;
}

void set_layout(const char* layout) {
    const char* argv[] = {"setxkbmap", "-layout", layout, nullptr};
    gint status = 0;
    ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                             nullptr, &status, nullptr));
    ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr)) << "setxkbmap -layout " << layout;
    handle_pending_x_events(program());
}

// Another client types: Ctrl+Shift (by their places, which no layout moves) and `key`, with Num
// Lock switched on around it when asked; the program has handled what it was sent.
void press_chord(Display* other, KeyCode key, bool num_lock = false) {
    const KeyCode ctrl = key_named(other, "LCTL"), shift = key_named(other, "LFSH");
    const KeyCode num = XKeysymToKeycode(other, XK_Num_Lock);
    auto tap = [&](KeyCode k) {
        XTestFakeKeyEvent(other, k, True, CurrentTime);
        XTestFakeKeyEvent(other, k, False, CurrentTime);
    };
    if (num_lock) tap(num);
    XTestFakeKeyEvent(other, ctrl, True, CurrentTime);
    XTestFakeKeyEvent(other, shift, True, CurrentTime);
    tap(key);
    XTestFakeKeyEvent(other, shift, False, CurrentTime);
    XTestFakeKeyEvent(other, ctrl, False, CurrentTime);
    if (num_lock) tap(num);
    XSync(other, False);
    handle_pending_x_events(program());
}

// The shortcuts on a clock the test drives, their retry timer ticked by the test.
struct Driven {
    std::int64_t now = 0;
    std::function<bool()> tick;  // the running timer's; empty while none runs
    int presses = 0;

    std::unique_ptr<shell::GlobalShortcuts> open() {
        auto opened = shell::GlobalShortcuts::open([this](std::function<bool()> t) { tick = std::move(t); },
                                                   [this] { return now; });
        EXPECT_TRUE(opened);
        return opened ? std::move(*opened) : nullptr;
    }
    std::function<void()> counter() {
        return [this] { ++presses; };
    }
    // One turn of the timer; false once it stops.
    bool turn() {
        if (!tick) return false;
        if (tick()) return true;
        tick = nullptr;
        return false;
    }
};

constexpr unsigned kCtrlShift = ControlMask | ShiftMask;
constexpr platform::ChordModifiers kDeviceCtrlShift{true, true, false, false};

}  // namespace

TEST(GlobalShortcuts, AShortcutHoldsItsKeyWhileTheKeymapChangesAndFollowsTheKey) {
    Display* program = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    Display* probe = XOpenDisplay(nullptr);
    ASSERT_NE(probe, nullptr);
    auto presses = std::make_shared<int>(0);
    ASSERT_TRUE(shell::register_global_shortcut("<Ctrl><Shift>J", [presses] { ++*presses; }));
    int min = 0, max = 0, per = 0;
    XDisplayKeycodes(probe, &min, &max);
    KeySym* map = XGetKeyboardMapping(probe, KeyCode(min), max - min + 1, &per);
    auto syms = [&](int key) { return std::vector<KeySym>(map + (key - min) * per, map + (key - min + 1) * per); };
    const KeyCode j = XKeysymToKeycode(probe, XK_j);
    int spare = max;
    while (spare > min && std::ranges::any_of(syms(spare), [](KeySym s) { return s != NoSymbol; })) --spare;
    ASSERT_GT(spare, min) << "no key without symbols";
    std::vector<KeySym> j_syms = syms(j), none(per, NoSymbol), j_only(per, NoSymbol);
    j_only[0] = XK_j;
    XFree(map);
    auto set_key = [&](int key, std::vector<KeySym> to) { XChangeKeyboardMapping(probe, key, per, to.data(), 1); };

    struct Case {
        const char* what;
        std::function<void()> change;
        KeyCode now_on;
    };
    for (const Case& c :
         {Case{"J's key written again as it is", [&] { set_key(j, j_syms); }, j},
          Case{"J moved to another key", [&] { set_key(spare, j_only), set_key(j, none); }, KeyCode(spare)},
          Case{"J back on its key", [&] { set_key(j, j_syms), set_key(spare, none); }, j}}) {
        SCOPED_TRACE(c.what);
        handle_pending_x_events(program);
        GrabWatch watch{probe, {j, KeyCode(spare)}};
        GrabWatch::current = &watch;
        XSetAfterFunction(program, &GrabWatch::after_request);
        c.change();
        XSync(probe, False);
        handle_pending_x_events(program);
        XSetAfterFunction(program, nullptr);
        EXPECT_EQ(watch.let_go, 0) << "let go at " << watch.let_go << " of " << watch.requests << " requests";
        // Only the key that types J now is held, and a press of it reaches the shortcut.
        const KeyCode other = c.now_on == j ? KeyCode(spare) : j;
        EXPECT_TRUE(held_by_a_client(probe, c.now_on, ControlMask | ShiftMask));
        EXPECT_FALSE(held_by_a_client(probe, other, ControlMask | ShiftMask));
        const int before = *presses;
        for (KeySym modifier : {XK_Control_L, XK_Shift_L})
            XTestFakeKeyEvent(probe, XKeysymToKeycode(probe, modifier), True, CurrentTime);
        XTestFakeKeyEvent(probe, c.now_on, True, CurrentTime);
        XTestFakeKeyEvent(probe, c.now_on, False, CurrentTime);
        for (KeySym modifier : {XK_Shift_L, XK_Control_L})
            XTestFakeKeyEvent(probe, XKeysymToKeycode(probe, modifier), False, CurrentTime);
        XSync(probe, False);
        handle_pending_x_events(program);
        EXPECT_EQ(*presses, before + 1);
    }
    XCloseDisplay(probe);
}

// The layout first: Russian alone, where no key types Q. A letter no layout types is on
// the key that types it in the US layout; one a layout types is on that layout's key.
TEST(GlobalShortcuts, AShortcutIsOnTheKeyThatTypesItElseOnItsUsKey) {
    set_layout("ru");
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    Driven driven;
    auto shortcuts = driven.open();
    auto added = shortcuts->add("<Ctrl><Shift>Q", driven.counter());
    EXPECT_TRUE(added) << added.error();
    struct Case {
        const char* layout;
        const char* on;  // the place of the key that is grabbed
    };
    for (Case c : {Case{"ru", "AD01"}, Case{"us", "AD01"}, Case{"fr", "AC01"}, Case{"de", "AD01"},
                   Case{"us,ru", "AD01"}, Case{"ru,us", "AD01"}, Case{"ru", "AD01"}}) {
        SCOPED_TRACE(c.layout);
        set_layout(c.layout);
        for (const char* place : {"AD01", "AC01"})
            EXPECT_EQ(held_by_a_client(other, key_named(other, place), kCtrlShift), std::strcmp(place, c.on) == 0)
                << place;
        const int before = driven.presses;
        press_chord(other, key_named(other, c.on));
        EXPECT_EQ(driven.presses, before + 1);
        driven.now += 10'000;
    }
    set_layout("us");
    XCloseDisplay(other);
}

// A program that holds the key, in every lock state or in one, keeps it; the shortcut says so,
// holds the other lock states meanwhile and takes the key once that program lets go: at the
// next retry or keymap change.
TEST(GlobalShortcuts, AKeyAnotherProgramHoldsIsTakenOnceItLetsGo) {
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const KeyCode k = key_named(other, "AC08");
    const unsigned num = XkbKeysymToModifiers(other, XK_Num_Lock);
    struct Case {
        const char* what;
        std::vector<unsigned> held;  // the other program's grabs of K
        const char* said;
        bool by_keymap_change;  // else by the retry timer
    };
    for (const Case& c : {Case{"every lock state",
                               {kCtrlShift, kCtrlShift | LockMask, kCtrlShift | num, kCtrlShift | LockMask | num},
                               "another program holds the key <Ctrl><Shift>K; ",
                               false},
                          Case{"with Num Lock",
                               {kCtrlShift | num},
                               "another program holds the key <Ctrl><Shift>K with Num Lock; ",
                               true}}) {
        SCOPED_TRACE(c.what);
        for (unsigned m : c.held) ASSERT_TRUE(try_grab(other, k, m)) << m;
        Driven driven;
        auto shortcuts = driven.open();
        auto added = shortcuts->add("<Ctrl><Shift>K", driven.counter());
        ASSERT_FALSE(added);
        EXPECT_THAT(added.error(), HasSubstr(c.said));
        // What the other program holds is its own; the rest is ours. A press on the devices
        // counts only once the whole shortcut is ours.
        const bool plain_held = c.held.front() == kCtrlShift;
        press_chord(other, k);
        EXPECT_EQ(driven.presses, plain_held ? 0 : 1);
        press_chord(other, k, true);
        EXPECT_EQ(driven.presses, plain_held ? 0 : 1);
        driven.now += 10'000;
        shortcuts->device_chord(k - 8, kDeviceCtrlShift);
        EXPECT_EQ(driven.presses, plain_held ? 0 : 1);
        EXPECT_TRUE(driven.turn()) << "a retry while the other program still holds the key";

        for (unsigned m : c.held) XUngrabKey(other, k, m, DefaultRootWindow(other));
        XSync(other, False);
        if (c.by_keymap_change) {
            int per = 0;
            KeySym* syms = XGetKeyboardMapping(other, k, 1, &per);
            XChangeKeyboardMapping(other, k, per, syms, 1);  // written again as it is
            XFree(syms);
            XSync(other, False);
            handle_pending_x_events(program());
        } else {
            EXPECT_FALSE(driven.turn()) << "the timer stops once every grab is ours";
        }
        for (unsigned m : c.held) EXPECT_TRUE(held_by_a_client(other, k, m)) << m;
        EXPECT_FALSE(driven.turn());
        driven.presses = 0;
        press_chord(other, k, true);
        driven.now += 10'000;
        shortcuts->device_chord(k - 8, kDeviceCtrlShift);
        EXPECT_EQ(driven.presses, 2);
    }
    XCloseDisplay(other);
}

// The server repeats a held key's press (without a release between: GDK asks for detectable
// auto-repeat); a repeat is no new press.
TEST(GlobalShortcuts, AHeldKeyIsOnePress) {
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const KeyCode l = key_named(other, "AC09"), ctrl = key_named(other, "LCTL"), shift = key_named(other, "LFSH");
    unsigned delay = 0, interval = 0;
    ASSERT_TRUE(XkbGetAutoRepeatRate(other, XkbUseCoreKbd, &delay, &interval));
    ASSERT_TRUE(XkbSetAutoRepeatRate(other, XkbUseCoreKbd, 1, 1));
    // What the server sends to the grab, counted beside the shortcuts.
    int key_presses = 0;
    auto count = [](GdkXEvent* native, GdkEvent*, gpointer data) {
        const auto* event = static_cast<const XEvent*>(native);
        if (event->type == KeyPress) ++*static_cast<int*>(data);
        return GDK_FILTER_CONTINUE;
    };
    gdk_window_add_filter(gdk_get_default_root_window(), count, &key_presses);
    Driven driven;
    auto shortcuts = driven.open();
    ASSERT_TRUE(shortcuts->add("<Ctrl><Shift>L", driven.counter()));
    for (KeyCode k : {ctrl, shift, l}) XTestFakeKeyEvent(other, k, True, CurrentTime);
    XSync(other, False);
    EXPECT_TRUE(test_support::wait_for([&] { return key_presses >= 3; }, std::chrono::seconds(30),
                                       [] { g_main_context_iteration(nullptr, TRUE); }));
    for (KeyCode k : {l, shift, ctrl}) XTestFakeKeyEvent(other, k, False, CurrentTime);
    XSync(other, False);
    handle_pending_x_events(program());
    EXPECT_EQ(driven.presses, 1);
    gdk_window_remove_filter(gdk_get_default_root_window(), count, &key_presses);
    XkbSetAutoRepeatRate(other, XkbUseCoreKbd, delay, interval);
    XCloseDisplay(other);
}

// One press reaches the program twice where the devices are read as well as the grab: it acts
// once, whichever report comes first. A press one
// source alone saw (a Wayland window, a synthetic key) acts too.
TEST(GlobalShortcuts, EachPressActsOnceWhoeverReportsIt) {
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const KeyCode l = key_named(other, "AC09"), ctrl = key_named(other, "LCTL"), shift = key_named(other, "LFSH");
    ASSERT_EQ(l, KEY_L + 8) << "the server numbers the kernel's keys 8 higher";
    enum Step { GrabDown, GrabUp, Devices, DevicesCtrlOnly, DevicesWithAlt, DevicesOtherKey, Later };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        int presses;
    };
    const Case cases[] = {
        {"the grab alone", {GrabDown, GrabUp}, 1},
        {"the devices alone", {Devices}, 1},
        {"the grab first", {GrabDown, Devices, GrabUp}, 1},
        {"the devices first", {Devices, GrabDown, GrabUp}, 1},
        {"the devices after the grab's release", {GrabDown, GrabUp, Devices}, 1},
        {"two quick presses, each seen by both", {Devices, GrabDown, GrabUp, GrabDown, GrabUp, Devices}, 2},
        {"the devices alone, later the grab alone", {Devices, Later, GrabDown, GrabUp}, 2},
        {"other modifiers or another key on the devices", {DevicesCtrlOnly, DevicesWithAlt, DevicesOtherKey}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Driven driven;
        auto shortcuts = driven.open();
        ASSERT_TRUE(shortcuts->add("<Ctrl><Shift>L", driven.counter()));
        for (Step step : c.steps) {
            switch (step) {
                case GrabDown:
                    for (KeyCode k : {ctrl, shift, l}) XTestFakeKeyEvent(other, k, True, CurrentTime);
                    break;
                case GrabUp:
                    for (KeyCode k : {l, shift, ctrl}) XTestFakeKeyEvent(other, k, False, CurrentTime);
                    break;
                case Devices: shortcuts->device_chord(KEY_L, kDeviceCtrlShift); break;
                case DevicesCtrlOnly: shortcuts->device_chord(KEY_L, {true, false, false, false}); break;
                case DevicesWithAlt: shortcuts->device_chord(KEY_L, {true, true, true, false}); break;
                case DevicesOtherKey: shortcuts->device_chord(KEY_K, kDeviceCtrlShift); break;
                case Later: driven.now += 10'000; break;
            }
            XSync(other, False);
            handle_pending_x_events(program());
        }
        EXPECT_EQ(driven.presses, c.presses);
    }
    XCloseDisplay(other);
}
