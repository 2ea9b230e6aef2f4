// Card-like windows: a page of fixed size, off the taskbar, that opens beside the pet or on the
// desktop (the control centre, the permission guide, the daily card, the two desktop widgets).
// One builder makes their window definitions, so the traits they share are written once and
// each caller states only where it differs.
#pragma once

#include <optional>
#include <string>

#include "config/app_context.hpp"
#include "shell/types.hpp"

namespace mizzlet::shell {

// Where the card sits among other windows: kept above, kept below (the desktop layer), or
// neither.
enum class CardLayer { Normal, Above, Below };

// Every member has a default, so a caller names only what it sets (designated initialisers).
struct CardWindow {
    std::string label{};
    std::string url{};
    std::string title{};
    LogicalSize size{};
    std::optional<LogicalPosition> position{};  // none: the window manager's place (or centred)
    bool center = false;
    // Framed: the window manager's frame and shadow. Else the page draws the card (and its own
    // drag region) on a clear background.
    bool framed = false;
    CardLayer layer = CardLayer::Normal;
    bool focus = true;           // takes the keyboard focus when created
    bool hidden = true;          // the opener shows it once placed or layered
    bool drops_to_page = false;  // a dropped file reaches the page, which decides
};

// The definition of a card: never resized, maximised or minimised by the user, not listed
// by the taskbar or a pager, their layers painted by the processor.
config::WindowDefinition card_window_definition(const CardWindow& card);

}  // namespace mizzlet::shell
