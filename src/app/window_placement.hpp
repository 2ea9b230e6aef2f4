// Where the control centre and the permission guide open: beside the pet window, on its
// monitor's work area.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "shell/app.hpp"
#include "shell/card_window.hpp"

namespace mizzlet::app {

// One point given twice: logical coordinates and the whole physical pixels they came from.
struct BesidePlace {
    shell::LogicalPosition logical;
    shell::PhysicalPosition physical;
};

// What the rule reads of the pet window and its monitor, all in physical pixels.
struct BesideInput {
    shell::PhysicalPosition pet_position;  // outer
    shell::PhysicalSize pet_size;          // outer
    double scale = 1.0;
    shell::PhysicalPosition work_position;
    shell::PhysicalSize work_size;
};

// A window of `width` x `height` logical pixels left of the pet window with `gap` between them
// (right of it when the left spot leaves the work area), its bottom edge `offset` below the pet
// window's; kept on the work area, 4 from its top. Lengths scale by the scale factor, never
// below 1.
BesidePlace place_beside(const BesideInput& input, double width, double height, double gap, double offset);

// The same for the pet window "main" as it is now: nothing when the window, one of its
// measures, or both its monitor and the primary one cannot be had.
std::optional<BesidePlace> place_beside_main(shell::App& app, double width, double height, double gap, double offset);

// Moves `window` to `place` (the shell moves windows in logical pixels).
void move_to_place(shell::Window& window, const std::optional<BesidePlace>& place);

// A card that opens beside the pet (shell::card_window_definition builds it): drawn by its page
// on a clear background, on top, hidden until placed, and a dropped file goes to the page.
// Focus is left to the caller.
shell::CardWindow beside_pet_card(std::string label, std::string url, std::string title, shell::LogicalSize size,
                                  const std::optional<BesidePlace>& place);

}  // namespace mizzlet::app
