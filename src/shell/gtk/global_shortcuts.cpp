#include "shell/gtk/global_shortcuts.hpp"

#include <algorithm>
#include <iterator>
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

// A key with the exact modifier state the server matches a press against.
struct KeyGrab {
    unsigned keycode = 0;
    unsigned modifiers = 0;
    auto operator<=>(const KeyGrab&) const = default;
};

struct Shortcut {
    guint keyval = 0;
    GdkModifierType modifiers{};  // as the accelerator names them (Super is a virtual one)
    std::function<void()> on_press;
    KeyGrab key;  // under the current keymap, without the locks
};

// Every shortcut of the process (main thread only). They stay for the life of the process.
struct Shortcuts {
    GdkDisplay* display = nullptr;
    std::vector<Shortcut> list;
    std::set<KeyGrab> held;  // what the server holds for us
    unsigned locks = 0;      // Caps, Num and Scroll Lock: a press counts with or without them
};

Shortcuts& shortcuts() {
    static Shortcuts all;
    return all;
}

Display* x_display() { return GDK_DISPLAY_XDISPLAY(shortcuts().display); }

unsigned lock_modifiers() {
    return LockMask | XkbKeysymToModifiers(x_display(), XK_Num_Lock) |
           XkbKeysymToModifiers(x_display(), XK_Scroll_Lock);
}

// The key that types `keyval` on the first layout at its lowest level (as XKeysymToKeycode picks
// it, from GDK's keymap, which follows every change); keycode 0 when no key types it.
KeyGrab key_of(const Shortcut& shortcut, GdkKeymap* keymap) {
    GdkKeymapKey* keys = nullptr;
    gint n = 0;
    KeyGrab key;
    if (gdk_keymap_get_entries_for_keyval(keymap, shortcut.keyval, &keys, &n) && n > 0) {
        auto rank = [](const GdkKeymapKey& k) { return std::tuple(k.group, k.level, k.keycode); };
        key.keycode = std::min_element(keys, keys + n, [&](auto& a, auto& b) { return rank(a) < rank(b); })->keycode;
    }
    g_free(keys);
    GdkModifierType modifiers = shortcut.modifiers;
    gdk_keymap_map_virtual_modifiers(keymap, &modifiers);
    key.modifiers = modifiers & kRealModifiers;
    return key;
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

std::set<KeyGrab> minus(const std::set<KeyGrab>& a, const std::set<KeyGrab>& b) {
    std::set<KeyGrab> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
    return out;
}

// False when the server refused one of them (another program holds it).
bool take(const std::set<KeyGrab>& grabs) {
    Display* x = x_display();
    gdk_x11_display_error_trap_push(shortcuts().display);
    for (const KeyGrab& g : grabs)
        XGrabKey(x, static_cast<int>(g.keycode), g.modifiers, DefaultRootWindow(x), False, GrabModeAsync,
                 GrabModeAsync);
    return gdk_x11_display_error_trap_pop(shortcuts().display) == 0;
}

void release(const std::set<KeyGrab>& grabs) {
    Display* x = x_display();
    gdk_x11_display_error_trap_push(shortcuts().display);
    for (const KeyGrab& g : grabs) XUngrabKey(x, static_cast<int>(g.keycode), g.modifiers, DefaultRootWindow(x));
    gdk_x11_display_error_trap_pop_ignored(shortcuts().display);
}

// A new keymap (another layout, or keys from another keyboard: the server announces each switch
// between devices as one) may put a shortcut on other keys. The grabs it needs now are taken
// before those it no longer needs go, so a press at any moment finds one; an unchanged keymap
// changes nothing on the server.
void on_keys_changed(GdkKeymap* keymap, gpointer) {
    Shortcuts& all = shortcuts();
    all.locks = lock_modifiers();
    std::set<KeyGrab> wanted;
    for (Shortcut& shortcut : all.list) {
        shortcut.key = key_of(shortcut, keymap);
        wanted.merge(grabs_of(shortcut.key, all.locks));
    }
    if (auto added = minus(wanted, all.held); !added.empty() && !take(added))
        std::fprintf(stderr, "a global shortcut lost its key: another program holds it\n");
    if (auto dropped = minus(all.held, wanted); !dropped.empty()) release(dropped);
    all.held = std::move(wanted);
}

// Presses of a grabbed key come to the root window.
GdkFilterReturn on_root_event(GdkXEvent* native, GdkEvent*, gpointer) {
    const auto* event = static_cast<const XEvent*>(native);
    if (event->type != KeyPress) return GDK_FILTER_CONTINUE;
    Shortcuts& all = shortcuts();
    const KeyGrab pressed{event->xkey.keycode, event->xkey.state & kRealModifiers & ~all.locks};
    // Copied first: a handler may register another shortcut.
    std::vector<std::function<void()>> handlers;
    for (const Shortcut& shortcut : all.list)
        if (shortcut.key == pressed) handlers.push_back(shortcut.on_press);
    for (auto& handler : handlers) handler();
    return GDK_FILTER_CONTINUE;
}

}  // namespace

Result<void> register_global_shortcut(const std::string& accelerator, std::function<void()> on_press) {
    Shortcuts& all = shortcuts();
    if (!all.display) {
        GdkDisplay* display = gdk_display_get_default();
        if (!display || !GDK_IS_X11_DISPLAY(display))
            return std::unexpected("could not grab " + accelerator + ": no X display");
        all.display = display;
        all.locks = lock_modifiers();
        gdk_window_add_filter(gdk_get_default_root_window(), on_root_event, nullptr);
        g_signal_connect(gdk_keymap_get_for_display(display), "keys-changed", G_CALLBACK(on_keys_changed), nullptr);
    }
    Shortcut shortcut;
    gtk_accelerator_parse(accelerator.c_str(), &shortcut.keyval, &shortcut.modifiers);
    if (shortcut.keyval == 0) return std::unexpected("could not grab " + accelerator + ": not a key");
    shortcut.key = key_of(shortcut, gdk_keymap_get_for_display(all.display));
    auto added = minus(grabs_of(shortcut.key, all.locks), all.held);
    if (shortcut.key.keycode == 0 || !take(added)) {
        release(added);
        return std::unexpected("could not grab " + accelerator);
    }
    all.held.merge(added);
    shortcut.on_press = std::move(on_press);
    all.list.push_back(std::move(shortcut));
    return {};
}

}  // namespace mizzlet::shell
