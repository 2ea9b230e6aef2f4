#include "platform/x11/x11_desktop.hpp"

#include <cstdlib>
#include <cstring>
#include <vector>

#include <xcb/xcb.h>

namespace mizzlet::platform {

namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// A reply, or nothing; an error (a window that has gone) is taken and freed here, so it never
// piles up in the connection's event queue, which nobody reads.
template <typename T, typename Cookie>
Reply<T> ask(xcb_connection_t* c, T* (*reply_fn)(xcb_connection_t*, Cookie, xcb_generic_error_t**), Cookie cookie) {
    xcb_generic_error_t* error = nullptr;
    T* reply = reply_fn(c, cookie, &error);
    std::free(error);
    return Reply<T>(reply, &std::free);
}

// Deep enough for any toolkit's nesting under a window manager's frames; bounds a loop in a
// tree that changes while we walk it.
constexpr int kMaxDepth = 16;

}  // namespace

struct X11Desktop::Impl {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_atom_t net_active = XCB_ATOM_NONE;
    xcb_atom_t net_wm_pid = XCB_ATOM_NONE;

    ~Impl() {
        if (c) xcb_disconnect(c);
    }

    xcb_atom_t intern(const char* name) {
        auto reply = ask(c, xcb_intern_atom_reply, xcb_intern_atom(c, 0, std::strlen(name), name));
        return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }

    // The first 32-bit value of a property of the given type; nothing when absent or unreadable.
    std::optional<std::uint32_t> card32(xcb_window_t w, xcb_atom_t property, xcb_atom_t type) {
        if (property == XCB_ATOM_NONE) return std::nullopt;
        auto reply = ask(c, xcb_get_property_reply, xcb_get_property(c, 0, w, property, type, 0, 1));
        if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) return std::nullopt;
        std::uint32_t value;
        std::memcpy(&value, xcb_get_property_value(reply.get()), 4);
        return value;
    }

    std::optional<X11WindowClass> wm_class(xcb_window_t w) {
        auto reply =
            ask(c, xcb_get_property_reply, xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256));
        if (!reply || reply->format != 8 || reply->type == XCB_ATOM_NONE) return std::nullopt;
        const char* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
        std::string raw(bytes, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
        X11WindowClass cls;
        const auto nul = raw.find('\0');
        cls.instance = raw.substr(0, nul);
        if (nul != std::string::npos) cls.name = raw.substr(nul + 1, raw.find('\0', nul + 1) - nul - 1);
        return cls;
    }

    xcb_window_t parent_of(xcb_window_t w) {
        auto reply = ask(c, xcb_query_tree_reply, xcb_query_tree(c, w));
        return reply ? reply->parent : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
    }

    std::vector<xcb_window_t> children_of(xcb_window_t w) {
        auto reply = ask(c, xcb_query_tree_reply, xcb_query_tree(c, w));
        if (!reply) return {};
        auto* first = xcb_query_tree_children(reply.get());
        return {first, first + xcb_query_tree_children_length(reply.get())};
    }

    // The program's own top-level window that contains `w`: the highest ancestor below the root
    // with a WM_CLASS, else (under a window manager's frame) the first such window inside.
    xcb_window_t client_of(xcb_window_t w) {
        xcb_window_t found = XCB_WINDOW_NONE;
        xcb_window_t top = w;
        for (int depth = 0; w != XCB_WINDOW_NONE && w != root && depth < kMaxDepth; ++depth) {
            if (wm_class(w)) found = w;
            top = w;
            w = parent_of(w);
        }
        if (w != root) return XCB_WINDOW_NONE;  // gone meanwhile
        if (found != XCB_WINDOW_NONE) return found;
        std::vector<xcb_window_t> level{top};
        for (int depth = 0; depth < 2 && !level.empty(); ++depth) {
            std::vector<xcb_window_t> next;
            for (xcb_window_t parent : level)
                for (xcb_window_t child : children_of(parent)) {
                    if (wm_class(child)) return child;
                    next.push_back(child);
                }
            level = std::move(next);
        }
        return top;
    }
};

X11Desktop::X11Desktop(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
X11Desktop::~X11Desktop() = default;

std::unique_ptr<X11Desktop> X11Desktop::connect() {
    auto impl = std::make_unique<Impl>();
    int screen_number = 0;
    impl->c = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(impl->c)) return nullptr;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(impl->c));
    for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) return nullptr;
    impl->root = it.data->root;
    impl->net_active = impl->intern("_NET_ACTIVE_WINDOW");
    impl->net_wm_pid = impl->intern("_NET_WM_PID");
    return std::unique_ptr<X11Desktop>(new X11Desktop(std::move(impl)));
}

std::uint32_t X11Desktop::active_window() {
    if (auto active = impl_->card32(impl_->root, impl_->net_active, XCB_ATOM_WINDOW); active && *active != 0)
        return *active;
    return focus_window();
}

std::uint32_t X11Desktop::focus_window() {
    auto* c = impl_->c;
    auto focus = ask(c, xcb_get_input_focus_reply, xcb_get_input_focus(c));
    if (!focus || focus->focus == XCB_WINDOW_NONE) return 0;
    xcb_window_t w = focus->focus;
    if (w == XCB_INPUT_FOCUS_POINTER_ROOT || w == impl_->root) {
        auto under = ask(c, xcb_query_pointer_reply, xcb_query_pointer(c, impl_->root));
        if (!under || under->child == XCB_WINDOW_NONE) return 0;
        w = under->child;
    }
    return impl_->client_of(w);
}

X11WindowClass X11Desktop::window_class(std::uint32_t window) {
    if (window == 0) return {};
    return impl_->wm_class(window).value_or(X11WindowClass{});
}

std::uint32_t X11Desktop::window_pid(std::uint32_t window) {
    if (window == 0) return 0;
    return impl_->card32(window, impl_->net_wm_pid, XCB_ATOM_CARDINAL).value_or(0);
}

std::optional<X11Point> X11Desktop::pointer() {
    auto* c = impl_->c;
    auto reply = ask(c, xcb_query_pointer_reply, xcb_query_pointer(c, impl_->root));
    if (!reply || !reply->same_screen) return std::nullopt;
    return X11Point{reply->root_x, reply->root_y};
}

}  // namespace mizzlet::platform
