// The pet window's click-through switch, the geometry the hit test maps pointer positions with,
// and the pet's hit shape, kept in one managed state (PetHitState) that the commands change and
// the input threads read.
#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "shell/app.hpp"

namespace mizzlet::input {

// The pet page lays its stage out in this fixed space, scaled into window "main" by
// k = min(width / 560, height / 520), centred horizontally and resting on the bottom edge.
inline constexpr double kStageWidth = 560;
inline constexpr double kStageHeight = 520;

struct PetGeometry {
    double win_x = 0, win_y = 0, win_w = 0, win_h = 0;      // logical (physical / scale)
    double phys_x = 0, phys_y = 0, phys_w = 0, phys_h = 0;  // physical
    double scale = 0;
    bool valid = false;
};

using Ellipse = std::array<double, 4>;  // cx, cy, rx, ry in stage units; both radii > 0
using Rect = std::array<double, 4>;     // x1, y1, x2, y2 in stage units; x1 <= x2, y1 <= y2

struct HitShape {
    std::vector<Ellipse> ellipses;
    std::vector<Rect> rects;
};

struct DesignPoint {
    double x = 0, y = 0;
};

// The flags are atomics because the input threads read them without a lock. The geometry and
// the shape sit behind locks of their own, never held together.
struct PetHitState {
    std::atomic<bool> click_through{false};  // the pet window lets clicks through
    std::atomic<bool> locked{false};         // the user locked the pet in place
    std::atomic<bool> menu_open{false};      // a menu of the pet page is open
    std::atomic<bool> pressed{false};        // the left button went down on the pet and is held
    std::atomic<bool> live{false};           // the page's shapes are in force

    std::mutex geometry_mutex;
    PetGeometry geometry;

    std::mutex shape_mutex;
    HitShape shape;
};

// Records the flag, then makes window "main" ignore the mouse (on) or take it (off). Without
// the window only the flag changes; a failing window call is dropped. Off the main thread (the
// input threads) the window call is posted there and applies the flag as it then stands, so a
// later command on the main thread is never undone by an older posted switch.
void set_click_through(shell::App& app, bool on);

// Stores window "main"'s outer position, size and scale; keeps the old record when the window
// is missing, a read fails or the scale is not positive.
void update_pet_geometry(shell::App& app);

PetGeometry pet_geometry(shell::App& app);

// The window-event hook: refreshes the geometry on moves, resizes and scale changes of "main".
void on_main_window_event(shell::App& app, shell::Window& window, shell::WindowEvent event);

// The page's hit shape: drops ellipses without two positive radii, orders each rectangle's
// corners, replaces both lists at once, then sets the live flag.
void apply_hit_shape(PetHitState& state, bool live, std::vector<Ellipse> ellipses, std::vector<Rect> rects);

// A physical screen point in stage units; nothing while no geometry is stored or the window
// has no usable size.
std::optional<DesignPoint> map_to_stage(const PetGeometry& g, double x, double y);

// Whether a stage point lies on the pet: the page's shapes when live (its built-in live shapes
// when it sent none), else the built-in ellipse. Edges count as inside.
bool inside_pet(const HitShape& shape, bool live, DesignPoint p);

// What click-through should be for a pointer at physical (x, y): nothing when the pet is
// locked or the point does not map; off while the button is held on the pet or a menu is open.
std::optional<bool> click_through_target(PetHitState& state, double x, double y);

struct LogicalPoint {
    double x = 0, y = 0;
};

// The pointer in logical pixels (physical / stored scale, or unscaled while none is stored);
// switches click-through when the target differs from the current setting.
LogicalPoint hit_test_pet(shell::App& app, PetHitState& state, double x, double y);

}  // namespace mizzlet::input
