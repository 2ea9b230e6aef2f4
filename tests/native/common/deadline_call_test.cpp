#include "common/deadline_call.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>

#include "support/refused_threads.hpp"
#include "support/wait.hpp"

using mizzlet::common::DeadlineCall;
using namespace std::chrono_literals;

namespace {

// Work the test holds at a gate, so a run "hangs" for exactly as long as the test wants.
struct GatedWork {
    std::atomic<int> runs{0};
    std::atomic<bool> throws{false};
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::atomic<bool> gated{false};

    int operator()() {
        const int n = ++runs;
        if (gated) opened.wait();
        if (throws) throw std::runtime_error("unreadable");
        return n;
    }
};

TEST(DeadlineCall, AnswersFreshThenFromTheLastRunWhileARunHangs) {
    GatedWork work;
    DeadlineCall<int> call;
    auto run = [&] { return work(); };

    auto first = call.call(10s, run);
    ASSERT_TRUE(first.value);
    EXPECT_EQ(*first.value, 1);
    EXPECT_TRUE(first.fresh);

    // The next run hangs: callers get the earlier result at the deadline, and no second run starts.
    work.gated = true;
    for (int i = 0; i < 3; ++i) {
        auto stale = call.call(5ms, run);
        ASSERT_TRUE(stale.value);
        EXPECT_EQ(*stale.value, 1);
        EXPECT_FALSE(stale.fresh);
    }
    EXPECT_EQ(work.runs.load(), 2);

    // Once the run ends, its result is the answer.
    work.gate.set_value();
    work.gated = false;
    auto later = call.call(10s, run);
    ASSERT_TRUE(later.value);
    EXPECT_GE(*later.value, 2);
    EXPECT_TRUE(later.fresh);
}

TEST(DeadlineCall, NothingYetOrAFailingRunLeavesNoAnswerOrTheEarlierOne) {
    GatedWork work;
    work.gated = true;
    DeadlineCall<int> call;
    auto run = [&] { return work(); };
    EXPECT_FALSE(call.call(5ms, run).value);  // the first run hangs: nothing to answer with
    work.gate.set_value();
    work.gated = false;
    ASSERT_TRUE(call.call(10s, run).value);

    work.throws = true;
    auto after_failure = call.call(10s, run);
    ASSERT_TRUE(after_failure.value);
    EXPECT_FALSE(after_failure.fresh);
}

TEST(DeadlineCall, ACallerThatChangedWhatIsReadWaitsForTheRunAfterTheOneInFlight) {
    DeadlineCall<int> call;
    GatedWork before;
    before.gated = true;
    EXPECT_FALSE(call.call(0ms, [&] { return before(); }).value);  // begun before the changes

    // Two changes while it hangs: the run after it is the later one's, and the only one.
    std::atomic<int> first{0}, second{0};
    EXPECT_FALSE(call.call(
                         0ms, [&] { return ++first; }, true)
                     .fresh);
    EXPECT_FALSE(call.call(
                         0ms, [&] { return ++second; }, true)
                     .fresh);
    before.gate.set_value();
    ASSERT_TRUE(mizzlet::test_support::wait_for([&] { return second == 1; }));
    EXPECT_EQ(first.load(), 0);

    // A change's caller gets the run after the one in flight, whenever the two end.
    DeadlineCall<int> other;
    GatedWork hanging;
    hanging.gated = true;
    EXPECT_FALSE(other.call(0ms, [&] { return hanging(); }).value);
    auto after_change = std::async(std::launch::async, [&] {
        return other.call(
            30s, [] { return 7; }, true);
    });
    hanging.gate.set_value();
    auto answer = after_change.get();
    ASSERT_TRUE(answer.value);
    EXPECT_EQ(*answer.value, 7);
    EXPECT_TRUE(answer.fresh);
}

// A run whose thread cannot be made (a limit on threads or processes reached) is run on the
// caller's: nothing is left marked under way, and every call after it gets a run of its own.
TEST(DeadlineCall, ARunWithoutAThreadIsRunByTheCaller) {
    DeadlineCall<int> call;
    std::atomic<int> runs{0};
    auto run = [&] { return ++runs; };
    mizzlet::test_support::refuse_threads(1);
    DeadlineCall<int>::Answer first;
    EXPECT_NO_THROW(first = call.call(10s, run));
    EXPECT_EQ(mizzlet::test_support::threads_still_refused(), 0);
    EXPECT_EQ(first.value, 1);
    EXPECT_TRUE(first.fresh);
    for (int later = 2; later <= 4; ++later) {
        const auto answer = call.call(10s, run);
        EXPECT_EQ(answer.value, later);
        EXPECT_TRUE(answer.fresh);
    }
}

}  // namespace
