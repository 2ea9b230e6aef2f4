// The pet window's click-through switch and the geometry the hit test maps pointer positions
// with, kept in one managed state (PetHitState) that the commands change and the input threads
// read.
#pragma once

#include <atomic>
#include <mutex>

#include "shell/app.hpp"

namespace mizzlet::input {

struct PetGeometry {
    double win_x = 0, win_y = 0, win_w = 0, win_h = 0;      // logical (physical / scale)
    double phys_x = 0, phys_y = 0, phys_w = 0, phys_h = 0;  // physical
    double scale = 0;
    bool valid = false;
};

// The flags are atomics because the input threads read them without a lock.
struct PetHitState {
    std::atomic<bool> click_through{false};  // the pet window lets clicks through
    std::atomic<bool> locked{false};         // the user locked the pet in place
    std::atomic<bool> menu_open{false};      // a menu of the pet page is open

    std::mutex geometry_mutex;
    PetGeometry geometry;
};

// Records the flag, then makes window "main" ignore the mouse (on) or take it (off). Without
// the window only the flag changes; a failing window call is dropped.
void set_click_through(shell::App& app, bool on);

// Stores window "main"'s outer position, size and scale; keeps the old record when the window
// is missing, a read fails or the scale is not positive.
void update_pet_geometry(shell::App& app);

PetGeometry pet_geometry(shell::App& app);

// The window-event hook: refreshes the geometry on moves, resizes and scale changes of "main".
void on_main_window_event(shell::App& app, shell::Window& window, shell::WindowEvent event);

}  // namespace mizzlet::input
