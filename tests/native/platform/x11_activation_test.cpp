// The X11 activator against a real X server (run under tests/with_xvfb.sh); the test plays the window
// manager: it publishes the client list and receives the activation request.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include "platform/x11/window_activation.hpp"

using namespace mizzlet::platform;

namespace {

class FakeWindowManager {
public:
    FakeWindowManager() {
        int screen_number = 0;
        c_ = xcb_connect(nullptr, &screen_number);
        auto it = xcb_setup_roots_iterator(xcb_get_setup(c_));
        for (int i = 0; i < screen_number; ++i) xcb_screen_next(&it);
        root_ = it.data->root;
        root_visual_ = it.data->root_visual;
        std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
        auto redirect = xcb_change_window_attributes_checked(c_, root_, XCB_CW_EVENT_MASK, &mask);
        std::free(xcb_request_check(c_, redirect));
        client_list = atom("_NET_CLIENT_LIST");
        net_wm_name = atom("_NET_WM_NAME");
        utf8 = atom("UTF8_STRING");
        active = atom("_NET_ACTIVE_WINDOW");
        pid = atom("_NET_WM_PID");
    }
    ~FakeWindowManager() { xcb_disconnect(c_); }

    bool connected() const { return xcb_connection_has_error(c_) == 0; }

    xcb_window_t add_window(const char* net_title, const char* legacy_title, std::uint32_t owner = 0) {
        xcb_window_t w = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, 0, 0, 100, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          root_visual_, 0, nullptr);
        if (net_title)
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, net_wm_name, utf8, 8,
                                static_cast<std::uint32_t>(std::strlen(net_title)), net_title);
        if (legacy_title)
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                                static_cast<std::uint32_t>(std::strlen(legacy_title)), legacy_title);
        if (owner != 0) xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, pid, XCB_ATOM_CARDINAL, 32, 1, &owner);
        clients_.push_back(w);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, client_list, XCB_ATOM_WINDOW, 32,
                            static_cast<std::uint32_t>(clients_.size()), clients_.data());
        sync();
        return w;
    }

    // A round trip: everything the server did before it, events included, is here now.
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    std::vector<xcb_client_message_event_t> received() {
        sync();
        std::vector<xcb_client_message_event_t> out;
        while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
            if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE)
                out.push_back(*reinterpret_cast<xcb_client_message_event_t*>(event));
            std::free(event);
        }
        return out;
    }

    xcb_atom_t client_list, net_wm_name, utf8, active, pid;

private:
    xcb_atom_t atom(const char* name) {
        auto reply = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        xcb_atom_t a = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
        return a;
    }
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_visualid_t root_visual_ = 0;
    std::vector<xcb_window_t> clients_;
};

}  // namespace

TEST(X11Activation, FindsTheWindowByTitleAndAsksTheManagerToActivateIt) {
    FakeWindowManager wm;
    ASSERT_TRUE(wm.connected());
    wm.add_window("Terminal", nullptr);
    xcb_window_t chat = wm.add_window("ChatGPT", nullptr);
    xcb_window_t legacy = wm.add_window(nullptr, "Codex Legacy \xe9");  // Latin-1 WM_NAME only

    auto activator = make_x11_window_activator();
    std::string_view codex[] = {"Codex", "ChatGPT"};
    ASSERT_TRUE(activator->activate(codex, {}));
    auto events = wm.received();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].window, legacy);
    EXPECT_EQ(events[0].type, wm.active);
    EXPECT_EQ(events[0].format, 32);
    EXPECT_EQ(events[0].data.data32[0], 2u);

    std::string_view chatgpt[] = {"chatgpt"};
    ASSERT_TRUE(activator->activate(chatgpt, {}));
    events = wm.received();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].window, chat);

    std::string_view none[] = {"Devin"};
    EXPECT_FALSE(activator->activate(none, {}));
    EXPECT_TRUE(wm.received().empty());
}

TEST(X11Activation, TheFilterSeesEachWindowsProcess) {
    FakeWindowManager wm;
    ASSERT_TRUE(wm.connected());
    wm.add_window("Orca", nullptr, 4001);
    xcb_window_t app = wm.add_window("Orca", nullptr, 4002);
    wm.add_window("Orca", nullptr);

    auto activator = make_x11_window_activator();
    std::string_view orca[] = {"Orca"};
    std::vector<std::uint32_t> seen;
    ASSERT_TRUE(activator->activate(orca, [&](const TitledWindow& w) {
        seen.push_back(w.pid);
        return w.pid == 4002;
    }));
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{4001, 4002}));
    auto events = wm.received();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].window, app);

    EXPECT_FALSE(activator->activate(orca, [](const TitledWindow& w) { return w.pid == 4003; }));
    EXPECT_TRUE(wm.received().empty());
}
