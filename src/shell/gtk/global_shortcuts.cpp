#include "shell/gtk/global_shortcuts.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iterator>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace mizzlet::shell {

namespace {

constexpr unsigned kRealModifiers =
    ShiftMask | LockMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;

// The X server numbers the kernel's keys 8 higher (evdev keycodes, as Xorg's input drivers and
// XWayland give them).
constexpr unsigned kKernelToX = 8;

// One press seen by the grab and by the devices reaches us twice, a few milliseconds apart; a
// report the other source has not matched within this long was a press it never saw.
constexpr std::int64_t kSamePressMs = 1000;

constexpr guint kRetrySeconds = 5;

// A key with the exact modifier state the server matches a press against.
struct KeyGrab {
    unsigned keycode = 0;
    unsigned modifiers = 0;
    auto operator<=>(const KeyGrab&) const = default;
};

enum class Source { Grab, Devices };

struct Shortcut {
    std::string accelerator;
    guint keyval = 0;
    GdkModifierType modifiers{};  // as the accelerator names them (Super is a virtual one)
    std::function<void()> on_press;
    KeyGrab key;                // under the current keymap, without the locks; keycode 0: no key
    std::string trouble;        // why it does not work now, as last said; empty when it works
    unsigned grab_pressed = 0;  // the keycode of a press the server holds: its repeats are none
    // When each source's presses came that the other source has not reported (yet).
    std::deque<std::int64_t> unmatched[2];
};

std::set<KeyGrab> minus(const std::set<KeyGrab>& a, const std::set<KeyGrab>& b) {
    std::set<KeyGrab> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
    return out;
}

// The key's grabs: one for each combination of the locks on top of its own modifiers.
std::set<KeyGrab> grabs_of(const KeyGrab& key, unsigned locks) {
    std::set<KeyGrab> grabs;
    if (key.keycode == 0) return grabs;
    for (unsigned some = locks;; some = (some - 1) & locks) {
        grabs.insert({key.keycode, key.modifiers | some});
        if (some == 0) break;
    }
    return grabs;
}

// The X server's name of the key that types a letter or digit in the US layout ("AD01" for Q:
// row D, first key), which names the same place on the keyboard whatever the layout.
std::optional<std::string> us_key_name(guint keyval) {
    const guint upper = gdk_keyval_to_upper(keyval);
    if (upper == 0 || upper > 0x7f) return std::nullopt;
    static constexpr std::pair<const char*, const char*> kRows[] = {
        {"AE", "1234567890"}, {"AD", "QWERTYUIOP"}, {"AC", "ASDFGHJKL"}, {"AB", "ZXCVBNM"}};
    for (auto [row, keys] : kRows)
        if (const char* at = std::strchr(keys, static_cast<int>(upper)))
            return std::string(row) + (at - keys < 9 ? "0" : "") + std::to_string(at - keys + 1);
    return std::nullopt;
}

unsigned keycode_named(Display* x, const std::string& name) {
    XkbDescPtr xkb = XkbGetMap(x, 0, XkbUseCoreKbd);
    if (!xkb) return 0;
    unsigned found = 0;
    if (XkbGetNames(x, XkbKeyNamesMask, xkb) == Success && xkb->names && xkb->names->keys) {
        for (unsigned k = xkb->min_key_code; k <= xkb->max_key_code && found == 0; ++k)
            if (std::strncmp(xkb->names->keys[k].name, name.c_str(), XkbKeyNameLength) == 0) found = k;
    }
    XkbFreeKeyboard(xkb, 0, True);
    return found;
}

std::string lock_names(unsigned some, unsigned caps, unsigned num) {
    std::vector<std::string> names;
    if (some & caps) names.push_back("Caps Lock");
    if (some & num) names.push_back("Num Lock");
    if (some & ~(caps | num)) names.push_back("Scroll Lock");
    if (names.empty()) return "without locks";
    std::string out = "with " + names[0];
    for (std::size_t i = 1; i < names.size(); ++i) out += " and " + names[i];
    return out;
}

}  // namespace

struct GlobalShortcuts::State {
    GdkDisplay* display = nullptr;
    RetryTimer retry;
    MonotonicMs now_ms;
    std::vector<Shortcut> list;
    std::set<KeyGrab> held;  // what the server holds for us
    unsigned locks = 0;      // Caps, Num and Scroll Lock: a press counts with or without them
    gulong keymap_handler = 0;
    bool retrying = false;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);  // false once closed: a late tick does nothing

    Display* x() const { return GDK_DISPLAY_XDISPLAY(display); }
    GdkKeymap* keymap() const { return gdk_keymap_get_for_display(display); }

    unsigned num_lock() const { return XkbKeysymToModifiers(x(), XK_Num_Lock); }
    unsigned lock_modifiers() const { return LockMask | num_lock() | XkbKeysymToModifiers(x(), XK_Scroll_Lock); }

    // The key that types the shortcut's keyval on the first layout at its lowest level (as
    // XKeysymToKeycode picks it, from GDK's keymap, which follows every change); for a letter or
    // digit that no layout types, the key that types it in the US layout.
    KeyGrab key_of(const Shortcut& shortcut) const {
        GdkKeymapKey* keys = nullptr;
        gint n = 0;
        KeyGrab key;
        if (gdk_keymap_get_entries_for_keyval(keymap(), shortcut.keyval, &keys, &n) && n > 0) {
            auto rank = [](const GdkKeymapKey& k) { return std::tuple(k.group, k.level, k.keycode); };
            key.keycode =
                std::min_element(keys, keys + n, [&](auto& a, auto& b) { return rank(a) < rank(b); })->keycode;
        } else if (auto name = us_key_name(shortcut.keyval)) {
            key.keycode = keycode_named(x(), *name);
        }
        g_free(keys);
        GdkModifierType modifiers = shortcut.modifiers;
        gdk_keymap_map_virtual_modifiers(keymap(), &modifiers);
        key.modifiers = modifiers & kRealModifiers;
        return key;
    }

    std::set<KeyGrab> wanted() const {
        std::set<KeyGrab> all;
        for (const Shortcut& shortcut : list) all.merge(grabs_of(shortcut.key, locks));
        return all;
    }

    // Each on its own: the server refuses only those another program holds.
    std::set<KeyGrab> take(const std::set<KeyGrab>& grabs) const {
        std::set<KeyGrab> taken;
        for (const KeyGrab& g : grabs) {
            gdk_x11_display_error_trap_push(display);
            XGrabKey(x(), static_cast<int>(g.keycode), g.modifiers, DefaultRootWindow(x()), False, GrabModeAsync,
                     GrabModeAsync);
            if (gdk_x11_display_error_trap_pop(display) == 0) taken.insert(g);
        }
        return taken;
    }

    void release(const std::set<KeyGrab>& grabs) const {
        gdk_x11_display_error_trap_push(display);
        for (const KeyGrab& g : grabs)
            XUngrabKey(x(), static_cast<int>(g.keycode), g.modifiers, DefaultRootWindow(x()));
        gdk_x11_display_error_trap_pop_ignored(display);
    }

    std::set<KeyGrab> refused_of(const Shortcut& shortcut) const { return minus(grabs_of(shortcut.key, locks), held); }

    bool fully_held(const Shortcut& shortcut) const {
        return shortcut.key.keycode != 0 && refused_of(shortcut).empty();
    }

    std::string trouble_of(const Shortcut& shortcut) const {
        if (shortcut.key.keycode == 0)
            return "no key types " + shortcut.accelerator + " in this keymap; it is grabbed once one does";
        const auto refused = refused_of(shortcut);
        if (refused.empty()) return {};
        std::string which;
        if (refused.size() < grabs_of(shortcut.key, locks).size()) {
            for (const KeyGrab& g : refused)
                which += (which.empty() ? " " : ", ") + lock_names(g.modifiers & locks, LockMask, num_lock());
        }
        return "another program holds the key " + shortcut.accelerator + which +
               "; it is taken as soon as that program lets go";
    }

    // Says what changed for each shortcut since it was last said.
    void report() {
        for (Shortcut& shortcut : list) {
            std::string trouble = trouble_of(shortcut);
            if (trouble == shortcut.trouble) continue;
            if (!trouble.empty()) std::fprintf(stderr, "global shortcut: %s\n", trouble.c_str());
            else std::fprintf(stderr, "global shortcut %s works now\n", shortcut.accelerator.c_str());
            shortcut.trouble = std::move(trouble);
        }
    }

    // Another program may let go of a key at any moment, and nobody says when.
    void keep_trying() {
        if (retrying || minus(wanted(), held).empty()) return;
        retrying = true;
        retry([this, alive = alive] {
            if (!*alive) return false;
            held.merge(take(minus(wanted(), held)));
            report();
            return retrying = !minus(wanted(), held).empty();
        });
    }

    // A new keymap (another layout, or keys from another keyboard: the server announces each
    // switch between devices as one) may put a shortcut on other keys. The grabs it needs now are
    // taken before those it no longer needs go, so a press at any moment finds one; an unchanged
    // keymap changes nothing on the server, and a refused grab is tried again.
    void keys_changed() {
        locks = lock_modifiers();
        for (Shortcut& shortcut : list) shortcut.key = key_of(shortcut);
        const std::set<KeyGrab> now = wanted();
        auto added = take(minus(now, held));
        release(minus(held, now));
        std::erase_if(held, [&](const KeyGrab& g) { return !now.contains(g); });
        held.merge(added);
        report();
        keep_trying();
    }

    // Each press acts once: one the other source reports as well is matched with that report.
    void pressed(Shortcut& shortcut, Source source) {
        const std::int64_t now = now_ms();
        auto& mine = shortcut.unmatched[static_cast<int>(source)];
        auto& other = shortcut.unmatched[1 - static_cast<int>(source)];
        for (auto* reports : {&mine, &other})
            while (!reports->empty() && now - reports->front() >= kSamePressMs) reports->pop_front();
        if (!other.empty()) {
            other.pop_front();
            return;
        }
        mine.push_back(now);
        // Copied first: the handler may add another shortcut.
        std::function<void()> on_press = shortcut.on_press;
        on_press();
    }

    // Presses (and the releases that end them) of a grabbed key come to the root window.
    void grab_event(const XKeyEvent& event, bool press) {
        const KeyGrab key{event.keycode, event.state & kRealModifiers & ~locks};
        for (std::size_t i = 0; i < list.size(); ++i) {
            Shortcut& shortcut = list[i];
            if (!press) {
                if (shortcut.grab_pressed == event.keycode) shortcut.grab_pressed = 0;
                continue;
            }
            if (shortcut.key != key || shortcut.grab_pressed == event.keycode) continue;
            shortcut.grab_pressed = event.keycode;
            pressed(shortcut, Source::Grab);
        }
    }

    void device_chord(std::uint16_t code, platform::ChordModifiers held_now) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            Shortcut& shortcut = list[i];
            const auto wants = [&](GdkModifierType m) { return (shortcut.modifiers & m) != 0; };
            const platform::ChordModifiers needs{wants(GDK_CONTROL_MASK), wants(GDK_SHIFT_MASK), wants(GDK_MOD1_MASK),
                                                 wants(static_cast<GdkModifierType>(GDK_SUPER_MASK | GDK_MOD4_MASK))};
            if (code + kKernelToX == shortcut.key.keycode && held_now == needs && fully_held(shortcut))
                pressed(shortcut, Source::Devices);
        }
    }
};

namespace {

GdkFilterReturn on_root_event(GdkXEvent* native, GdkEvent*, gpointer data) {
    const auto* event = static_cast<const XEvent*>(native);
    if (event->type == KeyPress || event->type == KeyRelease)
        static_cast<GlobalShortcuts::State*>(data)->grab_event(event->xkey, event->type == KeyPress);
    return GDK_FILTER_CONTINUE;
}

void on_keys_changed(GdkKeymap*, gpointer data) { static_cast<GlobalShortcuts::State*>(data)->keys_changed(); }

}  // namespace

GlobalShortcuts::GlobalShortcuts(std::unique_ptr<State> state) : state_(std::move(state)) {}

Result<std::unique_ptr<GlobalShortcuts>> GlobalShortcuts::open(RetryTimer retry, MonotonicMs now_ms) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return std::unexpected("no X display");
    auto state = std::make_unique<State>();
    state->display = display;
    state->retry = std::move(retry);
    state->now_ms = std::move(now_ms);
    state->locks = state->lock_modifiers();
    // GDK asks the server for detectable auto-repeat: a held key repeats its press without a
    // release in between, which tells a repeat from a new press.
    gdk_window_add_filter(gdk_get_default_root_window(), on_root_event, state.get());
    state->keymap_handler = g_signal_connect(state->keymap(), "keys-changed", G_CALLBACK(on_keys_changed), state.get());
    return std::unique_ptr<GlobalShortcuts>(new GlobalShortcuts(std::move(state)));
}

GlobalShortcuts::~GlobalShortcuts() {
    *state_->alive = false;
    g_signal_handler_disconnect(state_->keymap(), state_->keymap_handler);
    gdk_window_remove_filter(gdk_get_default_root_window(), on_root_event, state_.get());
    state_->release(state_->held);
    gdk_display_sync(state_->display);  // let go by the time it is closed
}

Result<void> GlobalShortcuts::add(const std::string& accelerator, std::function<void()> on_press) {
    State& all = *state_;
    Shortcut shortcut;
    shortcut.accelerator = accelerator;
    gtk_accelerator_parse(accelerator.c_str(), &shortcut.keyval, &shortcut.modifiers);
    if (shortcut.keyval == 0) return std::unexpected("could not grab " + accelerator + ": not a key");
    shortcut.on_press = std::move(on_press);
    shortcut.key = all.key_of(shortcut);
    all.held.merge(all.take(minus(grabs_of(shortcut.key, all.locks), all.held)));
    // Said here by the caller; later changes are said by report().
    shortcut.trouble = all.trouble_of(shortcut);
    std::string trouble = shortcut.trouble;
    all.list.push_back(std::move(shortcut));
    all.keep_trying();
    if (!trouble.empty()) return std::unexpected(trouble);
    return {};
}

void GlobalShortcuts::device_chord(std::uint16_t code, platform::ChordModifiers held) {
    state_->device_chord(code, held);
}

namespace {

GlobalShortcuts* process_shortcuts = nullptr;  // main thread only; never closed

void every_few_seconds(std::function<bool()> tick) {
    using Tick = std::function<bool()>;
    g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, kRetrySeconds,
        [](gpointer data) -> gboolean { return (*static_cast<Tick*>(data))() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE; },
        new Tick(std::move(tick)), [](gpointer data) { delete static_cast<Tick*>(data); });
}

}  // namespace

Result<void> register_global_shortcut(const std::string& accelerator, std::function<void()> on_press) {
    if (!process_shortcuts) {
        auto opened = GlobalShortcuts::open(every_few_seconds, [] { return g_get_monotonic_time() / 1000; });
        if (!opened) return std::unexpected("could not grab " + accelerator + ": " + opened.error());
        process_shortcuts = opened->release();
    }
    return process_shortcuts->add(accelerator, std::move(on_press));
}

void global_shortcut_chord(std::uint16_t code, platform::ChordModifiers held) {
    if (process_shortcuts) process_shortcuts->device_chord(code, held);
}

}  // namespace mizzlet::shell
