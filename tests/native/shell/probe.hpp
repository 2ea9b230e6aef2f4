// Shared by the tests that run the GTK shell with a probe page of the fixture page set.
#pragma once

#include <memory>
#include <string>

#include <gtk/gtk.h>

#include "config/app_context.hpp"
#include "shell/gtk/gtk_app.hpp"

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
// False when only the limit ended it. The windows stay until the caller releases the app.
inline bool run_until_reported(const std::shared_ptr<shell::App>& app, unsigned guard_seconds = 60) {
    bool hung = false;
    guint guard = g_timeout_add_seconds(
        guard_seconds,
        [](gpointer data) -> gboolean {
            *static_cast<bool*>(data) = true;
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        },
        &hung);
    shell::run_gtk_main_loop(*app);
    if (!hung) g_source_remove(guard);
    return !hung;
}

}  // namespace mizzlet::test_support
