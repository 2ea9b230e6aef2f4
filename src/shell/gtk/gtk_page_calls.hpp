// Page -> native: what a page posts to the "mizzlet" message handler, read and routed to the
// program's commands (the shell hooks) or, where the permission grant allows, to the shell's own
// operations; its answer settles the page's promise.
#pragma once

#include <cstdint>
#include <functional>

#include <webkit2/webkit2.h>

#include "shell/app.hpp"
#include "shell/gtk/gtk_app.hpp"
#include "shell/gtk/gtk_window.hpp"

namespace mizzlet::shell {

// Where a window's page calls go.
struct PageCallRoute {
    App& app;
    const ShellHooks& hooks;
    std::function<Reply(std::uint64_t id)> reply_for;  // settles the page's promise number `id`
};

// The edge between a page and the program: whatever a page posts, nothing thrown gets past
// here into WebKit, which would end the process.
void route_script_message(const PageCallRoute& route, GtkWindowHandle& window, WebKitJavascriptResult* result);

}  // namespace mizzlet::shell
