// The pet window's click-through switch and the geometry the hit test maps pointer positions
// with. The flags are process-wide atomics because the input threads read them.
#pragma once

#include <atomic>

#include "shell/app.hpp"

namespace mizzlet::input {

struct PetGeometry {
    double win_x = 0, win_y = 0, win_w = 0, win_h = 0;      // logical (physical / scale)
    double phys_x = 0, phys_y = 0, phys_w = 0, phys_h = 0;  // physical
    double scale = 0;
    bool valid = false;
};

extern std::atomic<bool> click_through_on;  // the pet window lets clicks through
extern std::atomic<bool> pet_locked;        // the user locked the pet in place
extern std::atomic<bool> pet_menu_open;     // a menu of the pet page is open

// Records the flag, then makes window "main" ignore the mouse (on) or take it (off). Without
// the window only the flag changes; a failing window call is dropped.
void set_click_through(shell::App& app, bool on);

// Stores window "main"'s outer position, size and scale; keeps the old record when the window
// is missing, a read fails or the scale is not positive.
void update_pet_geometry(shell::App& app);

PetGeometry pet_geometry();

// The window-event hook: refreshes the geometry on moves, resizes and scale changes of "main".
void on_main_window_event(shell::App& app, shell::Window& window, shell::WindowEvent event);

}  // namespace mizzlet::input
