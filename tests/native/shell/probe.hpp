// Shared by the tests that run the GTK shell with a probe page of the fixture page set.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "config/app_context.hpp"
#include "shell/gtk_app.hpp"

namespace mizzlet::config {
const EmbeddedPageSet& test_pages();  // generated from tests/fixtures/pages
}

namespace mizzlet::test_support {

// The program's context with the fixture pages, the pet window loading `page`.
inline config::AppContext probe_context(const std::string& page) {
    config::AppContext context = config::build_app_context(config::test_pages());
    context.windows[0].url = page;
    return context;
}

// Runs the event loop until the hooks end it; a generous limit only guards against a hang.
// The shell lives as long as the process in the program; kept so here too.
inline void run_until_reported(std::shared_ptr<shell::App> app, unsigned guard_seconds = 60) {
    guint guard = g_timeout_add_seconds(guard_seconds, [](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }, nullptr);
    shell::run_gtk_main_loop(*app);
    g_source_remove(guard);
    if (auto w = app->get_window("main")) (void)w->close();
    static std::vector<std::shared_ptr<shell::App>> alive;
    alive.push_back(std::move(app));
}

}  // namespace mizzlet::test_support
