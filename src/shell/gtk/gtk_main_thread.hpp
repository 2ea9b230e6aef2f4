// What the parts of the GTK backend share: the main thread as they reach it, and the one line
// they write on standard error.
#pragma once

#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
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

// The main thread as the app and its window handles reach it, with the queue of work posted
// for it. A window handle keeps only this of its app, so a handle kept after the app has gone
// answers with an error instead of reaching freed state. Once the main loop has ended (end()),
// work posted from elsewhere is dropped unrun, so a thread waiting for it in run() fails at once
// instead of waiting until the process is ended from outside.
class MainThread {
public:
    bool here() const { return std::this_thread::get_id() == id_; }

    // One idle call per item, each running the oldest item still queued: the order is kept, and
    // the items can be dropped when the loop ends.
    void post(std::function<void()> work) const {
        {
            std::lock_guard lock(queue_->mutex);
            if (queue_->ended) return;  // dropped unrun (outside the lock)
            queue_->items.push_back(std::move(work));
        }
        post_to_main([queue = queue_] {
            std::function<void()> next;
            {
                std::lock_guard lock(queue->mutex);
                if (queue->items.empty()) return;
                next = std::move(queue->items.front());
                queue->items.pop_front();
            }
            next();
        });
    }
    void post_or_run(std::function<void()> work) const {
        if (here()) work();
        else post(std::move(work));
    }
    template <typename F>
    auto run(F&& work) const {
        return run_posted_and_wait(
            here(), [this](std::function<void()> job) { post(std::move(job)); }, std::forward<F>(work));
    }
    // The loop has ended: what is queued is dropped, and so is later work.
    void end() const {
        std::deque<std::function<void()>> dropped;
        std::lock_guard lock(queue_->mutex);
        queue_->ended = true;
        dropped.swap(queue_->items);
    }

private:
    struct Queue {
        std::mutex mutex;
        std::deque<std::function<void()>> items;
        bool ended = false;
    };
    std::thread::id id_ = std::this_thread::get_id();
    std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
};

// One line on standard error for whoever looks at the log.
inline void report(const std::string& line) { std::fprintf(stderr, "[mizzlet] %s\n", line.c_str()); }

}  // namespace mizzlet::shell
