#include "app/pet_menu.hpp"

#include <algorithm>

#include "app/permission_guide.hpp"
#include "bridge/events.hpp"

namespace mizzlet::app {

using nlohmann::json;
using shell::CommandCall;
using shell::CommandMode;
using shell::CommandResult;

void PetMenuState::store(json snapshot) {
    std::lock_guard lock(mutex_);
    snapshot_ = std::move(snapshot);
}

json PetMenuState::snapshot() const {
    std::lock_guard lock(mutex_);
    return snapshot_;
}

config::WindowDefinition pet_menu_window_definition(const std::optional<BesidePlace>& place) {
    auto card =
        beside_pet_card(kPetMenuLabel, "pet-menu.html", "Mizzlet · 控制中心", {kPetMenuWidth, kPetMenuHeight}, place);
    // It takes the keyboard focus: losing it is how the menu knows the user went elsewhere.
    card.focus = true;
    auto definition = shell::card_window_definition(card);
    // Built hidden ahead of time and kept for the whole run, in the pet's web process: a process
    // of its own would cost some 35 MB more. It is composited by GL as the pet is: a view painted
    // without GL in a web process that composites another by GL gets no wheel events.
    definition.web_process_of = "main";
    return definition;
}

namespace {

std::optional<BesidePlace> menu_place(shell::App& app, double height) {
    return place_beside_main(app, kPetMenuWidth, height, kPetMenuGap, kPetMenuOffset);
}

void mark_opened(PetMenuState& state) { state.opened_at.store(state.now()); }

void close_to_main(shell::App& app) { (void)app.emit_to("main", "pet-menu-closed", true); }

// The window exists: back to its opening size beside the pet, the page told, then shown.
void reopen(shell::App& app, PetMenuState& state, shell::Window& window, const json& snapshot) {
    mark_opened(state);
    (void)window.unminimize();
    (void)window.set_always_on_top(true);
    (void)window.set_size({kPetMenuWidth, kPetMenuHeight});
    move_to_place(window, menu_place(app, kPetMenuHeight));
    (void)app.emit("pet-menu-state", snapshot);
    (void)app.emit("pet-menu-opened", true);
    (void)window.show();
    (void)window.set_focus();
    mark_opened(state);
}

// Builds the hidden window beside the pet, the caller holding `building`.
shell::Result<shell::Window*> build_pet_menu(shell::App& app) {
    auto place = menu_place(app, kPetMenuHeight);
    auto built = app.create_window(pet_menu_window_definition(place));
    if (!built) return std::unexpected(built.error());
    shell::Window& window = **built;
    move_to_place(window, place);
    window.add_event_listener([&app](shell::WindowEvent event) { on_pet_menu_window_event(app, event); });
    return &window;
}

// An open that came while a hidden window was built ahead of time shows it now. Whoever clears
// the request shows the window, so it is shown once.
void show_if_asked(shell::App& app, PetMenuState& state) {
    if (state.building.load()) return;
    auto window = app.get_window(kPetMenuLabel);
    if (!window || !state.show_when_built.exchange(false)) return;
    reopen(app, state, *window, state.snapshot());
}

CommandResult open_pet_menu(shell::App& app, const CommandCall& call) {
    auto snapshot = shell::CommandArgs(call).value("state");
    if (!snapshot) return std::unexpected(snapshot.error());
    auto state = app.state<PetMenuState>();
    // Opening the control centre always puts the permission guide away.
    if (auto guide = app.get_window(kPermGuideLabel)) (void)guide->hide();
    state->store(*snapshot);

    if (auto window = app.get_window(kPetMenuLabel)) {
        reopen(app, *state, *window, *snapshot);
        return nullptr;
    }
    // Another call is building the window; its page asks for the snapshot stored above, and a
    // window built ahead of time is shown when done.
    if (state->building.exchange(true)) {
        state->show_when_built.store(true);
        show_if_asked(app, *state);
        return nullptr;
    }
    // A build that finished between the look above and taking the guard.
    if (auto window = app.get_window(kPetMenuLabel)) {
        state->building.store(false);
        reopen(app, *state, *window, *snapshot);
        return nullptr;
    }
    mark_opened(*state);
    auto built = build_pet_menu(app);
    if (!built) {
        state->building.store(false);
        return std::unexpected(json("无法打开控制中心菜单: " + built.error()));
    }
    shell::Window& window = **built;
    mark_opened(*state);
    (void)window.show();
    (void)window.set_focus();
    mark_opened(*state);
    state->show_when_built.store(false);  // this build shows the window itself
    state->building.store(false);
    // A new page asks get_pet_menu_state once it has loaded: no events for it here.
    return nullptr;
}

CommandResult prepare_pet_menu(shell::App& app, const CommandCall&) {
    auto state = app.state<PetMenuState>();
    if (app.get_window(kPetMenuLabel) || state->building.exchange(true)) return nullptr;
    if (app.get_window(kPetMenuLabel)) {
        state->building.store(false);
        return nullptr;
    }
    auto built = build_pet_menu(app);
    state->building.store(false);
    if (!built) return std::unexpected(json("无法打开控制中心菜单: " + built.error()));
    show_if_asked(app, *state);
    return nullptr;
}

CommandResult close_pet_menu(shell::App& app, const CommandCall&) {
    if (auto window = app.get_window(kPetMenuLabel)) (void)window->hide();
    close_to_main(app);
    return nullptr;
}

CommandResult sync_pet_menu_state(shell::App& app, const CommandCall& call) {
    auto snapshot = shell::CommandArgs(call).value("state");
    if (!snapshot) return std::unexpected(snapshot.error());
    app.state<PetMenuState>()->store(*snapshot);
    // A hidden or missing control centre reads the stored value when it next opens.
    if (auto window = app.get_window(kPetMenuLabel)) {
        auto visible = window->is_visible();
        if (visible && *visible) (void)app.emit("pet-menu-state", *snapshot);
    }
    return nullptr;
}

CommandResult get_pet_menu_state(shell::App& app, const CommandCall&) { return app.state<PetMenuState>()->snapshot(); }

CommandResult resize_pet_menu(shell::App& app, const CommandCall& call) {
    auto height = shell::CommandArgs(call).number("height");
    if (!height) return std::unexpected(height.error());
    auto window = app.get_window(kPetMenuLabel);
    if (!window) return nullptr;
    if (auto visible = window->is_visible(); visible && *visible) {
        // The page resizes as it redraws after a click in it: that is no time to close it.
        auto& state = *app.state<PetMenuState>();
        const std::int64_t backdated = std::max<std::int64_t>(state.now() - kPetMenuResizeBackdateMs, 0);
        if (state.opened_at.load() < backdated) state.opened_at.store(backdated);
    }
    const double h = std::clamp(*height, kPetMenuMinHeight, kPetMenuMaxHeight);
    (void)window->set_size({kPetMenuWidth, h});
    move_to_place(*window, menu_place(app, h));
    return nullptr;
}

CommandResult dispatch_pet_menu_action(shell::App& app, const CommandCall& call) {
    auto payload = shell::CommandArgs(call).value("payload");
    if (!payload) return std::unexpected(payload.error());
    // Unchecked: the pet page is the one that knows what an action means. Kept, as the other
    // paths' commands are, while the page does not listen yet.
    bridge::emit_pet_menu_action(app, *payload);
    return nullptr;
}

}  // namespace

void on_pet_menu_window_event(shell::App& app, shell::WindowEvent event) {
    if (event != shell::WindowEvent::FocusLost) return;
    auto& state = *app.state<PetMenuState>();
    const std::int64_t since = std::max<std::int64_t>(state.now() - state.opened_at.load(), 0);
    if (since < kPetMenuFocusGraceMs) return;
    auto window = app.get_window(kPetMenuLabel);
    if (!window) return;
    // Hiding the window takes its focus too: that loss is not a second closing.
    if (auto visible = window->is_visible(); visible && !*visible) return;
    (void)window->hide();
    close_to_main(app);
}

// The menu's state and actions carry workshop pets and pasted themes (2 MB of text each at most).
constexpr std::size_t kPetStateCallBytes = std::size_t(8) << 20;

std::vector<shell::CommandEntry> pet_menu_commands() {
    return {
        {"close_pet_menu", CommandMode::Main, close_pet_menu},
        {"dispatch_pet_menu_action", CommandMode::Main, dispatch_pet_menu_action, kPetStateCallBytes},
        {"get_pet_menu_state", CommandMode::Main, get_pet_menu_state},
        {"open_pet_menu", CommandMode::Task, open_pet_menu, kPetStateCallBytes},
        {"prepare_pet_menu", CommandMode::Task, prepare_pet_menu},
        {"resize_pet_menu", CommandMode::Main, resize_pet_menu},
        {"sync_pet_menu_state", CommandMode::Main, sync_pet_menu_state, kPetStateCallBytes},
    };
}

}  // namespace mizzlet::app
