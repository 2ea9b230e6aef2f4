// The root window's resource text of the display DISPLAY names, read and written as xrdb would,
// each on a connection of its own.
#pragma once

#include <cstdlib>
#include <string>

#include <xcb/xcb.h>

namespace mizzlet::cursor_test {

inline std::string root_resources() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1 << 20), nullptr);
    std::string text;
    if (reply) text.assign(static_cast<char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    std::free(reply);
    xcb_disconnect(c);
    return text;
}

inline void set_root_resources(const std::string& text) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 8, text.size(),
                        text.data());
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

}  // namespace mizzlet::cursor_test
