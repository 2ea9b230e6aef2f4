// Whether typing in every window reaches the pet: the session kind, the device check, and the
// process's own answer from its environment and a device folder.
#include "input/key_reach.hpp"

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

using namespace mizzlet;

TEST(KeyReach, WaylandNeedsReadableDevicesAndX11Never) {
    struct Case {
        const char* wayland_display;
        const char* session_type;
        bool readable;
        bool reach;
        int device_checks;
    };
    const Case cases[] = {
        {"", "x11", false, true, 0},         // X11: the X server hands over every key
        {"", "", false, true, 0},            // nothing says Wayland
        {"", "tty", true, true, 0},          //
        {"wayland-0", "", true, true, 1},    // Wayland, devices readable
        {"wayland-0", "", false, false, 1},  // Wayland, none readable
        {"", "wayland", false, false, 1},    // the session type alone says Wayland
        {"/run/user/1000/wayland-1", "x11", false, false, 1},
        {"", "Wayland", false, true, 0},  // the value is lower case by definition
    };
    for (const Case& c : cases) {
        int checks = 0;
        const bool wayland = input::is_wayland_session(c.wayland_display, c.session_type);
        EXPECT_EQ(input::keys_reach_pet(wayland, [&] { return ++checks, c.readable; }), c.reach)
            << "'" << c.wayland_display << "' '" << c.session_type << "' readable " << c.readable;
        EXPECT_EQ(checks, c.device_checks) << "'" << c.wayland_display << "' '" << c.session_type << "'";
    }
}

// The process's answer opens the folder's files for real: a file that is no input device does
// not count, and outside Wayland the folder does not matter.
TEST(KeyReach, ProcessAnswerOpensTheDevices) {
    test_support::TempDir dir;
    std::ofstream(dir / "event0") << "not a device";
    struct Case {
        const char* wayland_display;
        const char* session_type;
        bool reach;
    };
    const Case cases[] = {
        {nullptr, "x11", true},
        {"wayland-0", "wayland", false},
        {nullptr, "wayland", false},
    };
    for (const Case& c : cases) {
        test_support::ScopedEnv display("WAYLAND_DISPLAY", c.wayland_display);
        test_support::ScopedEnv type("XDG_SESSION_TYPE", c.session_type);
        EXPECT_EQ(input::keys_reach_pet_now(dir.path().string()), c.reach) << c.session_type;
        EXPECT_EQ(input::keys_reach_pet_now((dir / "missing").string()), c.reach) << c.session_type;
    }
}
