// The control centre: the pet's menu in a window of its own, "pet-menu", beside the pet. The pet
// page owns the menu's state; this side opens, places, sizes and hides the window, keeps the
// last snapshot the pet page sent, and passes the control centre's choices to the pet page.
//
// Commands: open_pet_menu {state} (task), prepare_pet_menu (task: the window built hidden, its
// page loaded, so the first open shows at once), close_pet_menu, sync_pet_menu_state {state},
// get_pet_menu_state, resize_pet_menu {height}, dispatch_pet_menu_action {payload}.
// Events: "pet-menu-state" and "pet-menu-opened" to every page, "pet-menu-closed" and
// "pet-menu-action" to the pet window "main" only.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/window_placement.hpp"
#include "common/time.hpp"
#include "config/app_context.hpp"
#include "shell/command_table.hpp"

namespace mizzlet::app {

inline constexpr char kPetMenuLabel[] = "pet-menu";
inline constexpr double kPetMenuWidth = 276;
inline constexpr double kPetMenuHeight = 560;  // at every opening
inline constexpr double kPetMenuMinHeight = 380;
inline constexpr double kPetMenuMaxHeight = 760;
inline constexpr double kPetMenuGap = -8;  // overlaps the pet window's transparent margin
inline constexpr double kPetMenuOffset = 16;
// A focus loss this soon after opening is the opening itself settling, not the user leaving.
inline constexpr std::int64_t kPetMenuFocusGraceMs = 450;
// A resize counts as an opening this long ago, so the focus rule waits at least 180 ms after it.
inline constexpr std::int64_t kPetMenuResizeBackdateMs = 270;

// A managed state. The snapshot is the pet page's; this side never looks inside it.
class PetMenuState {
public:
    explicit PetMenuState(common::ClockMs clock = common::unix_now_ms) : clock_(std::move(clock)) {}

    std::int64_t now() const { return clock_(); }

    void store(nlohmann::json snapshot);
    nlohmann::json snapshot() const;  // {} before the first store

    // When the control centre was last opened (or counts as opened), ms; 0 at start.
    std::atomic<std::int64_t> opened_at{0};
    // Set while one call builds the window, so that two overlapping opens build one.
    std::atomic<bool> building{false};
    // An open came while a hidden window was being built ahead of time: show it once built.
    std::atomic<bool> show_when_built{false};

private:
    common::ClockMs clock_;
    mutable std::mutex mutex_;
    nlohmann::json snapshot_ = nlohmann::json::object();
};

// The window as it is built; at `place` when there is one. Hidden until placed and watched.
config::WindowDefinition pet_menu_window_definition(const std::optional<BesidePlace>& place);

// The focus rule of the window: a loss of focus at least 450 ms after the opening time hides a
// shown control centre and tells the pet window. Every other event is ignored.
void on_pet_menu_window_event(shell::App& app, shell::WindowEvent event);

std::vector<shell::CommandEntry> pet_menu_commands();

}  // namespace mizzlet::app
