// Shared by the tests that run the GTK shell with a probe page of the fixture page set.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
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

// When the test program started (its static objects are made before main runs).
inline const auto kTestProgramStarted = std::chrono::steady_clock::now();

// Whole seconds the test program may still run: its time limit (MIZZLET_TEST_TIME_LIMIT, which
// the test's registration sets from its CTest TIMEOUT) less a margin for reporting, at least
// one; a minute when unset (a program started by hand).
inline unsigned test_seconds_left() {
    const char* limit = std::getenv("MIZZLET_TEST_TIME_LIMIT");
    const long total = limit ? std::strtol(limit, nullptr, 10) : 0;
    if (total <= 0) return 60;
    constexpr long kReportMargin = 15;
    const auto spent =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - kTestProgramStarted)
            .count();
    return static_cast<unsigned>(std::max<long>(total - kReportMargin - spent, 1));
}

// Runs the event loop until the hooks end it; the limit (by default what is left of the test's
// time) only turns a hang into a failure. False when only the limit ended it. The windows stay
// until the caller releases the app.
inline bool run_until_reported(const std::shared_ptr<shell::App>& app, unsigned guard_seconds = test_seconds_left()) {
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
