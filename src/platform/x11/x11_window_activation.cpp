#include "platform/x11/window_activation.hpp"

#include <cstdlib>
#include <cstring>
#include <vector>

#include <xcb/xcb.h>

#include "common/text.hpp"

namespace mizzlet::platform {

namespace {

// The largest client list we read, in windows.
constexpr std::uint32_t kMaxClients = 4096;
// The longest title we read, in 4-byte units.
constexpr std::uint32_t kMaxTitleWords = 1024;

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> own(T* reply) {
    return Reply<T>(reply, &std::free);
}

xcb_atom_t intern(xcb_connection_t* c, xcb_intern_atom_cookie_t cookie) {
    auto reply = own(xcb_intern_atom_reply(c, cookie, nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::string latin1_to_utf8(std::string_view bytes) {
    std::string text;
    for (char c : bytes) common::append_utf8(text, static_cast<char32_t>(static_cast<unsigned char>(c)));
    return text;
}

std::string property_text(xcb_connection_t* c, xcb_get_property_cookie_t cookie, bool latin1) {
    auto reply = own(xcb_get_property_reply(c, cookie, nullptr));
    if (!reply || reply->format != 8) return {};
    std::string_view bytes(static_cast<const char*>(xcb_get_property_value(reply.get())),
                           static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
    if (latin1 && !common::is_valid_utf8(bytes)) return latin1_to_utf8(bytes);
    return common::to_utf8_lossy(bytes);
}

// A CARDINAL property's one value; 0 when missing or of another kind.
std::uint32_t property_cardinal(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
    auto reply = own(xcb_get_property_reply(c, cookie, nullptr));
    if (!reply || reply->format != 32 || reply->type != XCB_ATOM_CARDINAL ||
        xcb_get_property_value_length(reply.get()) < 4)
        return 0;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
}

class XcbActivator final : public WindowActivator {
public:
    bool activate(std::span<const std::string_view> titles, const WindowFilter& accept) override {
        if (titles.empty()) return false;
        int screen_number = 0;
        std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> conn(xcb_connect(nullptr, &screen_number),
                                                                          &xcb_disconnect);
        xcb_connection_t* c = conn.get();
        if (xcb_connection_has_error(c)) return false;
        xcb_window_t root = root_window(c, screen_number);
        if (root == XCB_WINDOW_NONE) return false;

        auto client_list_cookie = xcb_intern_atom(c, 0, 16, "_NET_CLIENT_LIST");
        auto wm_name_cookie = xcb_intern_atom(c, 0, 12, "_NET_WM_NAME");
        auto utf8_cookie = xcb_intern_atom(c, 0, 11, "UTF8_STRING");
        auto active_cookie = xcb_intern_atom(c, 0, 18, "_NET_ACTIVE_WINDOW");
        auto pid_cookie = xcb_intern_atom(c, 0, 11, "_NET_WM_PID");
        xcb_atom_t client_list = intern(c, client_list_cookie);
        xcb_atom_t net_wm_name = intern(c, wm_name_cookie);
        xcb_atom_t utf8 = intern(c, utf8_cookie);
        xcb_atom_t net_active = intern(c, active_cookie);
        xcb_atom_t net_wm_pid = intern(c, pid_cookie);
        if (client_list == XCB_ATOM_NONE || net_active == XCB_ATOM_NONE) return false;

        std::vector<TitledWindow> windows = list_windows(c, root, client_list, {net_wm_name, utf8, net_wm_pid});
        for (std::string_view title : titles) {
            auto target = choose_window(windows, title, accept);
            if (target && request_activation(c, root, net_active, *target)) return true;
        }
        return false;
    }

private:
    static xcb_window_t root_window(xcb_connection_t* c, int screen_number) {
        auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; it.rem > 0; xcb_screen_next(&it), ++i)
            if (i == screen_number) return it.data->root;
        return XCB_WINDOW_NONE;
    }

    struct WindowAtoms {
        xcb_atom_t net_wm_name, utf8, net_wm_pid;
    };

    static std::vector<TitledWindow> list_windows(xcb_connection_t* c, xcb_window_t root, xcb_atom_t client_list,
                                                  WindowAtoms atoms) {
        std::vector<TitledWindow> windows;
        auto list = own(xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, client_list, XCB_ATOM_WINDOW, 0, kMaxClients), nullptr));
        if (!list || list->format != 32) return windows;
        const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
        const auto count = static_cast<std::size_t>(xcb_get_property_value_length(list.get())) / sizeof(xcb_window_t);

        // All questions first, then all answers: one round trip for the whole list.
        struct Cookies {
            xcb_get_property_cookie_t title, legacy, pid;
        };
        std::vector<Cookies> cookies;
        for (std::size_t i = 0; i < count; ++i)
            cookies.push_back(
                {xcb_get_property(c, 0, ids[i], atoms.net_wm_name, atoms.utf8, 0, kMaxTitleWords),
                 xcb_get_property(c, 0, ids[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxTitleWords),
                 xcb_get_property(c, 0, ids[i], atoms.net_wm_pid, XCB_ATOM_CARDINAL, 0, 1)});
        for (std::size_t i = 0; i < count; ++i) {
            std::string title = property_text(c, cookies[i].title, false);
            std::string legacy = property_text(c, cookies[i].legacy, true);
            windows.push_back(
                {ids[i], title.empty() ? std::move(legacy) : std::move(title), property_cardinal(c, cookies[i].pid)});
        }
        return windows;
    }

    static bool request_activation(xcb_connection_t* c, xcb_window_t root, xcb_atom_t net_active, xcb_window_t target) {
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = target;
        event.type = net_active;
        event.data.data32[0] = 2;  // source: a user action taken through a pager-like tool
        event.data.data32[1] = XCB_CURRENT_TIME;
        auto cookie = xcb_send_event_checked(c, 0, root,
                                             XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                             reinterpret_cast<const char*>(&event));
        // Checked, so the request has reached the server before the connection closes.
        auto error = own(xcb_request_check(c, cookie));
        return !error;
    }
};

bool title_equals(std::string_view a, std::string_view b) { return a == b; }

}  // namespace

std::optional<std::uint32_t> choose_window(std::span<const TitledWindow> windows, std::string_view title,
                                           const WindowFilter& accept) {
    const std::string wanted = common::to_lower_utf8(title);
    if (wanted.empty()) return std::nullopt;
    std::vector<std::string> lowered;
    lowered.reserve(windows.size());
    for (const auto& w : windows) lowered.push_back(common::to_lower_utf8(w.title));
    using Match = bool (*)(std::string_view, std::string_view);
    const Match rules[] = {
        &title_equals,
        [](std::string_view t, std::string_view w) { return t.starts_with(w); },
        [](std::string_view t, std::string_view w) { return t.ends_with(w); },
    };
    for (Match rule : rules)
        for (std::size_t i = 0; i < windows.size(); ++i)
            if (rule(lowered[i], wanted) && (!accept || accept(windows[i]))) return windows[i].id;
    return std::nullopt;
}

std::shared_ptr<WindowActivator> make_x11_window_activator() { return std::make_shared<XcbActivator>(); }

}  // namespace mizzlet::platform
