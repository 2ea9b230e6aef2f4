#include "common/deadline_call.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>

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
    DeadlineCall<int> call([&] { return work(); });

    auto first = call.call(10s);
    ASSERT_TRUE(first.value);
    EXPECT_EQ(*first.value, 1);
    EXPECT_TRUE(first.fresh);

    // The next run hangs: callers get the earlier result at the deadline, and no second run starts.
    work.gated = true;
    for (int i = 0; i < 3; ++i) {
        auto stale = call.call(5ms);
        ASSERT_TRUE(stale.value);
        EXPECT_EQ(*stale.value, 1);
        EXPECT_FALSE(stale.fresh);
    }
    EXPECT_EQ(work.runs.load(), 2);

    // Once the run ends, its result is the answer.
    work.gate.set_value();
    work.gated = false;
    auto later = call.call(10s);
    ASSERT_TRUE(later.value);
    EXPECT_GE(*later.value, 2);
    EXPECT_TRUE(later.fresh);
}

TEST(DeadlineCall, NothingYetOrAFailingRunLeavesNoAnswerOrTheEarlierOne) {
    GatedWork work;
    work.gated = true;
    DeadlineCall<int> call([&] { return work(); });
    EXPECT_FALSE(call.call(5ms).value);  // the first run hangs: nothing to answer with
    work.gate.set_value();
    work.gated = false;
    ASSERT_TRUE(call.call(10s).value);

    work.throws = true;
    auto after_failure = call.call(10s);
    ASSERT_TRUE(after_failure.value);
    EXPECT_FALSE(after_failure.fresh);
}

}  // namespace
