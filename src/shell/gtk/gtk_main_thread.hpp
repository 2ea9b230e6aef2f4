// What the parts of the GTK backend share: the main thread as they reach it, and the one line
// they write on standard error.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include <glib.h>

#include "shell/app.hpp"

namespace mizzlet::shell {

// Queues work on the GTK main loop; callable from any thread.
inline void post_to_main(std::function<void()> work) {
    auto* boxed = new std::function<void()>(std::move(work));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// The main thread as the app and its window handles reach it. A window handle keeps only this
// of its app, so a handle kept after the app has gone answers with an error instead of
// reaching freed state.
struct MainThread {
    std::thread::id id = std::this_thread::get_id();

    bool here() const { return std::this_thread::get_id() == id; }
    void post_or_run(std::function<void()> work) const {
        if (here()) work();
        else post_to_main(std::move(work));
    }
    template <typename F>
    auto run(F&& work) const {
        return run_posted_and_wait(here(), &post_to_main, std::forward<F>(work));
    }
};

// One line on standard error for whoever looks at the log.
inline void report(const std::string& line) { std::fprintf(stderr, "[mizzlet] %s\n", line.c_str()); }

}  // namespace mizzlet::shell
