// Pet commands ("pet-command"), agents' requests ("pet-mcp") and the control centre's choices
// ("pet-menu-action") on their way to the pet page. The page listens only once it has placed and
// sized its window, seconds after the window shows on a slow start; what is sent before then (a
// tray click, a second start, the peek shortcut, an agent's skin, words, reaction or progress, a
// skin picked in the control centre) is kept and handed to the page, in the order asked, when it
// takes its commands. A page loaded again (its web process ended) listens anew: what comes while
// it loads is kept for it the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app.hpp"
#include "shell/command_args.hpp"

namespace mizzlet::bridge {

// Items kept for a page that does not listen yet; beyond it the oldest goes.
inline constexpr std::size_t kMaxHeldPetCommands = 64;

// A managed state, reached on the main thread, where the order of the pet's items is decided
// (what is asked on other threads reaches it through the main thread's queue); locked all the
// same, as a test may reach it from another. Taken after the mirror lock where both are held.
//
// An item is a pet command id (a JSON string), an agent's request ({"mcp": payload}) or a choice
// made in the control centre ({"menu": payload}). The last skin switch asked (one with a number,
// skin_switch_of) is kept until the page says it has saved it: a page loaded again (its web
// process ended before the saved skin reached the disk) gets it once more.
class PetCommandQueue {
public:
    // True when the item was kept: the page does not listen yet. False: send it now.
    bool hold(nlohmann::json item);
    // An item sent to a page that went before it arrived: kept again behind what the pages
    // before lost and ahead of what came since the page went (all of which was asked after it).
    // False, as for hold, once a later page listens: send it now.
    bool keep_lost(nlohmann::json item);
    // What was kept, oldest first, behind the last skin switch when no page has saved it and none
    // kept replaces it; from now on nothing is kept.
    std::vector<nlohmann::json> take();
    // The page went away (its web process ended, or it is loaded again): keep from now on,
    // until the new page takes.
    void page_gone();
    // What a page took and never got (the answer went with its page): kept again, before what
    // came since, for the page that follows. Dropped when a later page has taken already: behind
    // what it took they would come out of order.
    void give_back(std::vector<nlohmann::json> items);
    // The page has saved what skin switch `skin_switch` (and every one before it) asked, or the
    // user's choice since.
    void skin_saved(std::uint64_t skin_switch);

private:
    void note_skin_switch(const nlohmann::json& item);
    void insert_carried(std::vector<nlohmann::json> items);

    std::mutex mutex_;
    bool page_listens_ = false;
    std::deque<nlohmann::json> held_;
    // The first items of held_: what the pages that went had taken or been sent and never got.
    std::size_t carried_ = 0;
    // The last skin switch asked and not yet saved by a page, and the last one saved.
    std::optional<std::pair<std::uint64_t, nlohmann::json>> unsaved_skin_;
    std::uint64_t saved_skin_switch_ = 0;
};

// A skin switch asked of the pet page by this side carries a number (BridgeMirror::skin_switches)
// that the page echoes in its state reports: "skin:<skin>:<n>" (the user's, from the tray),
// "agent-skin:<skin>:<n>" (an agent's or another window's: the page switches it without taking it
// for the user's choice), or the control centre's {"act": "skin", "skin": ..., "skinSwitch": n}.
// A skin switch (is_skin_switch) carrying `skin_switch` in place of any number it came with.
nlohmann::json numbered_skin_switch(nlohmann::json item, std::uint64_t skin_switch);
// Whether an item is such a skin switch, numbered or not.
bool is_skin_switch(const nlohmann::json& item);
// The switch number of an item; nothing for any other item or one not numbered yet.
std::optional<std::uint64_t> skin_switch_of(const nlohmann::json& item);

// The page command "take_pet_commands": the page now listens and gets what was kept. A page that
// (re)starts applies only these, so the mirror waits for no earlier agent switch than theirs.
std::vector<nlohmann::json> take_pet_commands(shell::App& app);
// The same as the page asked it: what an answer lost with its page carried is given back.
shell::CommandResult take_pet_commands_command(shell::App& app, const shell::CommandCall& call);

// The pet window's page went away (shell::WindowEvent::PageGone): what comes from now on is kept
// for the page that follows. Any other window or event changes nothing.
void on_pet_window_event(shell::App& app, const shell::Window& window, shell::WindowEvent event);

}  // namespace mizzlet::bridge
