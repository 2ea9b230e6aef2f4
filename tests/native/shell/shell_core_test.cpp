#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shell/app.hpp"
#include "shell/command_table.hpp"
#include "shell/page_message.hpp"
#include "shell/runtime.hpp"
#include "shell/scheme.hpp"
#include "support/fake_app.hpp"
#include "support/refused_threads.hpp"
#include "support/wait.hpp"

using namespace mizzlet::shell;

TEST(Scheme, PagesNeverLeaveTheAppScheme) {
    EXPECT_EQ(app_page_url("index.html"), "mizzlet://localhost/index.html");
    EXPECT_EQ(app_page_url("/updater.html?autoCheck=1"), "mizzlet://localhost/updater.html?autoCheck=1");
    for (const char* uri : {"mizzlet://localhost/index.html", "mizzlet://localhost/"})
        EXPECT_TRUE(is_app_url(uri)) << uri;
    for (const char* uri : {"file:///home/u/cat.png", "https://example.com/", "about:blank", "mizzlet:/x",
                            "mizzletx://localhost/", "MIZZLET://localhost/", "data:text/html,hi"})
        EXPECT_FALSE(is_app_url(uri)) << uri;
}

// Waiting for the main thread from another: the work's result, or at once the failure when the
// main thread drops the work unrun (its loop has ended), never a wait without end.
TEST(MainThreadWait, AnswersTheResultOrFailsAtOnceWhenTheWorkIsDropped) {
    auto runs = [](std::function<void()> work) { work(); };
    auto drops = [](std::function<void()>) {};
    auto wait_elsewhere = [](auto call) { return std::async(std::launch::async, call).get(); };

    EXPECT_EQ(wait_elsewhere([&] { return run_posted_and_wait(false, runs, [] { return 5; }); }), Result<int>(5));
    EXPECT_EQ(wait_elsewhere([&] { return run_posted_and_wait(false, runs, [] { return Result<int>(7); }); }),
              Result<int>(7));
    EXPECT_TRUE(wait_elsewhere([&] { return run_posted_and_wait(false, runs, [] {}); }));
    bool ran = false;
    const Result<int> dropped = wait_elsewhere([&] {
        return run_posted_and_wait(false, drops, [&ran] {
            ran = true;
            return 5;
        });
    });
    EXPECT_EQ(dropped, Result<int>(std::unexpected(std::string(kMainLoopEnded))));
    const Result<void> dropped_void =
        wait_elsewhere([&] { return run_posted_and_wait(false, drops, [&ran] { ran = true; }); });
    EXPECT_EQ(dropped_void, Result<void>(std::unexpected(std::string(kMainLoopEnded))));
    EXPECT_FALSE(ran);
    // On the thread itself the work runs inline, whatever `post` would do.
    EXPECT_EQ(run_posted_and_wait(true, drops, [] { return 3; }), Result<int>(3));
}

TEST(Runtime, BlockingJobsRunSideBySideAndReportFailures) {
    Runtime runtime;
    // Eight jobs that each wait until all eight are running: only an elastic pool finishes.
    std::atomic<int> running{0};
    std::promise<void> all_started;
    std::shared_future<void> go = all_started.get_future().share();
    std::vector<std::future<std::thread::id>> jobs;
    for (int i = 0; i < 8; ++i)
        jobs.push_back(runtime.spawn_blocking([&] {
            if (++running == 8) all_started.set_value();
            go.wait();
            return std::this_thread::get_id();
        }));
    std::set<std::thread::id> threads;
    for (auto& j : jobs) threads.insert(j.get());
    EXPECT_EQ(threads.size(), 8u);

    auto failing = runtime.spawn_blocking([]() -> int { throw std::runtime_error("job died"); });
    EXPECT_THROW(failing.get(), std::runtime_error);

    std::promise<std::thread::id> task_thread;
    runtime.spawn([&] { task_thread.set_value(std::this_thread::get_id()); });
    EXPECT_NE(task_thread.get_future().get(), std::this_thread::get_id());
}

// A thread the pool cannot make (a limit on threads or processes) leaves the pool as it was:
// the job waits for a busy thread of the pool to free, or, with none there, fails at once; jobs
// after it run, however many refusals came before (more than the pool's ceiling too).
TEST(Runtime, AJobWithoutANewThreadWaitsForOneOfThePoolOrFailsAndLaterJobsRun) {
    using mizzlet::test_support::refuse_threads;
    using mizzlet::test_support::threads_still_refused;
    using namespace std::chrono_literals;
    constexpr std::size_t kCeiling = 4;
    struct Case {
        const char* what;
        int busy;     // threads of the pool at work when the refusals come
        int refused;  // jobs submitted while every new thread is refused
    } cases[] = {
        {"no thread: the job fails", 0, 1},
        {"no thread, refusals past the ceiling", 0, 3 * kCeiling},
        {"a busy thread: the job waits for it", 1, 1},
        {"busy threads, refusals past the ceiling", 2, 3 * kCeiling},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ThreadPool pool(0, kCeiling, 60'000);
        std::promise<void> release;
        std::shared_future<void> go = release.get_future().share();
        std::atomic<int> at_work{0};
        std::vector<std::future<void>> busy;
        for (int i = 0; i < c.busy; ++i)
            busy.push_back(pool.submit_for_result([&at_work, go] {
                ++at_work;
                go.wait();
            }));
        ASSERT_TRUE(mizzlet::test_support::wait_for([&] { return at_work == c.busy; }));

        refuse_threads(c.refused);
        std::vector<std::future<int>> refused;
        for (int i = 0; i < c.refused; ++i) {
            try {
                refused.push_back(pool.submit_for_result([i] { return i; }));
            } catch (const std::exception& e) {
                ADD_FAILURE() << "submit threw: " << e.what();
            }
        }
        EXPECT_EQ(threads_still_refused(), 0) << "a job found the pool full of threads never made";
        refuse_threads(0);
        if (c.busy == 0) {
            for (auto& job : refused) {
                ASSERT_EQ(job.wait_for(0s), std::future_status::ready);
                EXPECT_THROW(job.get(), std::runtime_error);
            }
        } else {
            release.set_value();
            for (int i = 0; i < static_cast<int>(refused.size()); ++i) EXPECT_EQ(refused[i].get(), i);
        }
        auto later = pool.submit_for_result([] { return 7; });
        ASSERT_EQ(later.wait_for(30s), std::future_status::ready) << "a later job never ran";
        EXPECT_EQ(later.get(), 7);
        if (c.busy == 0) release.set_value();
        for (auto& job : busy) job.get();
    }

    // The threads a pool keeps from the start, refused: made later, by the jobs that need them.
    refuse_threads(2);
    std::optional<ThreadPool> kept;
    EXPECT_NO_THROW(kept.emplace(2, 2, 60'000));
    refuse_threads(0);
    auto ran_on = kept->submit_for_result([] { return std::this_thread::get_id(); });
    ASSERT_EQ(ran_on.wait_for(30s), std::future_status::ready);
    EXPECT_NE(ran_on.get(), std::this_thread::get_id());
}

// A queued command takes its place inside the dispatch; a worker waits for it and answers. A
// queue that refuses the call answers at once.
TEST(CommandTable, AQueuedCommandTakesItsPlaceInsideTheDispatch) {
    mizzlet::test_support::FakeApp app;
    std::vector<int> queued;
    std::promise<void> release;
    std::shared_future<void> go = release.get_future().share();
    const std::vector<CommandEntry> table{
        queued_command("queued", [&](App&, CommandCall call) -> std::function<CommandResult()> {
            const int n = call.args.at("n");
            if (n < 0) throw std::runtime_error("refused");
            queued.push_back(n);
            return [n, go] {
                go.wait();
                return CommandResult(ReplyValue(n * 10));
            };
        })};
    auto dispatch = [&](int n) {
        auto answered = std::make_shared<std::promise<std::pair<bool, ReplyValue>>>();
        auto answer = answered->get_future();
        EXPECT_TRUE(dispatch_from(table, app,
                                  {"queued", {{"n", n}}, false, "main", Reply([answered](bool ok, ReplyValue value) {
                                       answered->set_value({ok, std::move(value)});
                                   })}));
        return answer;
    };
    auto first = dispatch(1);
    auto second = dispatch(2);
    EXPECT_EQ(queued, (std::vector<int>{1, 2}));
    EXPECT_EQ(first.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    release.set_value();
    EXPECT_EQ(first.get(), (std::pair<bool, ReplyValue>{true, 10}));
    EXPECT_EQ(second.get(), (std::pair<bool, ReplyValue>{true, 20}));
    auto refused = dispatch(-1);
    ASSERT_EQ(refused.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(refused.get(), (std::pair<bool, ReplyValue>{false, "refused"}));
}

TEST(PageMessage, ACallLargerThanItsCommandTakesIsRefusedBeforeItIsRead) {
    auto message = [](std::string_view cmd, std::size_t filler) {
        return R"({"id":7,"kind":"invoke","cmd":")" + std::string(cmd) + R"(","args":{"data":")" +
               std::string(filler, 'A') + R"("}})";
    };
    const PageCallLimit limit = [](std::string_view cmd) -> std::size_t {
        return cmd == "apply_cursor_pack" ? 4u << 20 : cmd.empty() ? 2u << 20 : kDefaultPageCallBytes;
    };
    struct Case {
        std::string text;
        bool taken;
    } cases[] = {
        {message("set_lock", 1000), true},
        {message("set_lock", kDefaultPageCallBytes), false},
        {message("apply_cursor_pack", 3u << 20), true},
        {message("apply_cursor_pack", 4u << 20), false},
        // Not an invoke of the page interface's shape: the shell's own bound.
        {R"({"id":7,"kind":"core","module":"event","op":"emit","args":{"payload":")" + std::string(3u << 20, 'A') +
             R"("}})",
         false},
    };
    for (const Case& c : cases) {
        PageMessage read = read_page_message(c.text, limit);
        EXPECT_EQ(read.id, 7u);
        EXPECT_EQ(bool(read.call), c.taken) << c.text.substr(0, 60);
        if (!c.taken) {
            EXPECT_TRUE(read.call.error().starts_with("page call too large: ")) << read.call.error();
        }
    }
    // Without a limit the default one holds.
    EXPECT_FALSE(read_page_message(message("set_lock", kDefaultPageCallBytes)).call);
    EXPECT_EQ(read_page_message(message("apply_cursor_pack", 4u << 20), limit).call.error(),
              "page call too large: 4194373 bytes, `apply_cursor_pack` takes at most 4194304");
}
