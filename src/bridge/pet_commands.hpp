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
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app.hpp"
#include "shell/command_args.hpp"

namespace mizzlet::bridge {

// Items kept for a page that does not listen yet; beyond it the oldest goes.
inline constexpr std::size_t kMaxHeldPetCommands = 64;

// A managed state, reached from the main thread (tray, shortcuts, page commands) and from the
// bridge's connection threads (agents). Taken after the mirror lock where both are held.
class PetCommandQueue {
public:
    // True when the command id was kept: the page does not listen yet. False: send it now.
    bool hold(std::string_view id);
    // The same for an agent's request, kept as {"mcp": payload}.
    bool hold_request(const nlohmann::json& payload);
    // The same for a choice made in the control centre, kept as {"menu": payload}.
    bool hold_menu_action(const nlohmann::json& payload);
    // What was kept, oldest first: command ids (strings), requests and choices; from now on
    // nothing is kept.
    std::vector<nlohmann::json> take();
    // The page went away (its web process ended, or it is loaded again): keep from now on,
    // until the new page takes.
    void page_gone();
    // What a page took and never got (the answer went with its page): kept again, before what
    // came since, for the page that follows. Dropped when a later page has taken already: behind
    // what it took they would come out of order.
    void give_back(std::vector<nlohmann::json> items);

private:
    bool hold_item(nlohmann::json item);

    std::mutex mutex_;
    bool page_listens_ = false;
    std::deque<nlohmann::json> held_;
};

// An agent's skin switch: "agent-skin:<skin>:<switch>". The page switches without taking it for
// the user's choice, and echoes the switch number in its state reports.
std::string agent_skin_command(std::string_view skin, std::uint64_t skin_switch);
// The switch number of such a command; nothing for any other id.
std::optional<std::uint64_t> agent_skin_switch(std::string_view id);

// The page command "take_pet_commands": the page now listens and gets what was kept. A page that
// (re)starts applies only these, so the mirror waits for no earlier agent switch than theirs.
std::vector<nlohmann::json> take_pet_commands(shell::App& app);
// The same as the page asked it: what an answer lost with its page carried is given back.
shell::CommandResult take_pet_commands_command(shell::App& app, const shell::CommandCall& call);

// The pet window's page went away (shell::WindowEvent::PageGone): what comes from now on is kept
// for the page that follows. Any other window or event changes nothing.
void on_pet_window_event(shell::App& app, const shell::Window& window, shell::WindowEvent event);

}  // namespace mizzlet::bridge
