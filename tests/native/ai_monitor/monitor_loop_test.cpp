#include "ai_monitor/monitor_loop.hpp"

#include <deque>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "support/fake_app.hpp"

using namespace mizzlet;
using namespace mizzlet::ai_monitor;
using std::chrono::milliseconds;

namespace {

// A monitor whose scans, clock and pauses the test drives: waiting with a pause lets the
// clock run to its end, as a time-out would; waiting without one runs `while_off`.
class LoopHarness {
public:
    test_support::FakeApp app;
    std::shared_ptr<AiMonitorState> state = make_ai_monitor_state();
    std::int64_t clock_ms = 1'700'000'000'000;
    std::deque<StatusList> results;
    std::vector<std::uint64_t> scan_times;
    std::vector<std::optional<milliseconds>> waits;
    std::function<void()> during_scan;
    std::function<void()> while_off;
    int bridge_calls = 0;
    int tray_calls = 0;

    LoopHarness() {
        set_monitor_sinks(*state, MonitorSinks{[this](nlohmann::json) { ++bridge_calls; }, nullptr,
                                               [this](const TrayTexts&) { ++tray_calls; }});
        deps.scan = [this](AiMonitorState&, std::uint64_t now) {
            scan_times.push_back(now);
            if (during_scan) during_scan();
            StatusList next = results.front();
            results.pop_front();
            return next;
        };
        deps.clock = [this] { return clock_ms; };
        deps.wait = [this](std::unique_lock<std::mutex>& lock, std::condition_variable&,
                           std::optional<milliseconds> pause) {
            waits.push_back(pause);
            if (pause) {
                clock_ms += pause->count();
                return;
            }
            lock.unlock();
            if (while_off) while_off();
            lock.lock();
        };
    }

    void pass() { monitor_loop_pass(app, *state, deps); }
    std::size_t events() {
        std::size_t n = 0;
        for (const auto& e : app.emitted()) n += e.name == "ai-status";
        return n;
    }

    MonitorLoopDeps deps;
};

}  // namespace

TEST(MonitorLoop, UnchangedListPublishesNothing) {
    LoopHarness h;
    h.results.push_back(build_ai_tool_table());
    h.pass();
    EXPECT_EQ(h.events(), 0u);
    EXPECT_EQ(h.bridge_calls, 0);
    EXPECT_EQ(h.tray_calls, 0);
}

TEST(MonitorLoop, HiddenChangeReachesOnlyThePages) {
    LoopHarness h;
    StatusList later = build_ai_tool_table();
    later[3].updated_at = 42;
    later[4].throughput = AiToolThroughput{3.5, 70, 1, 41, true};
    h.results.push_back(later);
    h.pass();
    EXPECT_EQ(h.events(), 1u);
    EXPECT_EQ(h.bridge_calls, 0);
    EXPECT_EQ(h.tray_calls, 0);
    EXPECT_EQ(current_statuses(*h.state), later);
}

TEST(MonitorLoop, VisibleOrLengthChangeRepublishesEverywhere) {
    LoopHarness h;
    StatusList changed = build_ai_tool_table();
    changed[3].detail = "写测试";
    StatusList longer = changed;
    AiToolStatus extra = new_ai_tool_status("agent-x", "agent-x");
    extra.state = "attention";
    longer.push_back(extra);
    h.results = {changed, longer};
    h.pass();
    EXPECT_EQ(h.events(), 1u);
    EXPECT_EQ(h.bridge_calls, 1);
    EXPECT_EQ(h.tray_calls, 1);
    h.pass();
    EXPECT_EQ(h.events(), 2u);
    EXPECT_EQ(h.bridge_calls, 2);
    EXPECT_EQ(h.tray_calls, 2);
    EXPECT_EQ(current_statuses(*h.state).size(), 11u);
}

TEST(MonitorLoop, PauseIsShortWhileAToolWorks) {
    LoopHarness h;
    StatusList working = build_ai_tool_table();
    working[4].state = "working";
    h.results = {working, build_ai_tool_table(), build_ai_tool_table()};
    h.pass();
    h.pass();
    h.pass();
    EXPECT_EQ(h.waits,
              (std::vector<std::optional<milliseconds>>{milliseconds(2500), milliseconds(5000), milliseconds(5000)}));
    const std::uint64_t t0 = h.scan_times[0];
    EXPECT_EQ(h.scan_times, (std::vector<std::uint64_t>{t0, t0 + 2500, t0 + 7500}));
}

TEST(MonitorLoop, SwitchingOffPublishesIdleAndSwitchingOnScansAtOnce) {
    LoopHarness h;
    StatusList busy = build_ai_tool_table();
    busy[0].state = "working";
    h.results = {busy};
    h.pass();
    ASSERT_EQ(h.bridge_calls, 1);

    set_ai_monitor_enabled(h.app, *h.state, false, std::nullopt);
    EXPECT_EQ(current_statuses(*h.state), build_ai_tool_table());
    EXPECT_EQ(h.bridge_calls, 2);
    EXPECT_EQ(h.tray_calls, 2);
    EXPECT_EQ(h.events(), 2u);
    EXPECT_EQ(h.app.emitted().back().payload, statuses_to_json_array(build_ai_tool_table()));

    // Switched off, the loop sleeps without a time-out and scans nothing until switched on.
    int off_waits = 0;
    h.while_off = [&] {
        if (++off_waits == 2) set_ai_monitor_enabled(h.app, *h.state, true, std::nullopt);
    };
    const auto clock_before = h.clock_ms;
    h.pass();
    EXPECT_EQ(off_waits, 2);
    EXPECT_EQ(h.scan_times.size(), 1u);
    EXPECT_EQ(h.waits.back(), std::nullopt);

    h.results = {build_ai_tool_table()};
    h.pass();
    ASSERT_EQ(h.scan_times.size(), 2u);
    EXPECT_EQ(h.scan_times[1], static_cast<std::uint64_t>(clock_before));
}

TEST(MonitorLoop, WakeDuringAScanSkipsThePause) {
    LoopHarness h;
    h.results = {build_ai_tool_table(), build_ai_tool_table()};
    h.during_scan = [&] { wake_monitor(*h.state); };
    h.pass();
    EXPECT_TRUE(h.waits.empty());
    h.during_scan = nullptr;
    h.pass();
    EXPECT_EQ(h.waits, (std::vector<std::optional<milliseconds>>{milliseconds(5000)}));
}

TEST(MonitorLoop, RealWaitEndsOnAWake) {
    // The default wait on the condition variable, woken from another thread, with a pause far
    // longer than the test and without one (switched off). The waiter holds the lock until the
    // wait releases it, so the wake lands while it waits.
    const std::optional<milliseconds> pauses[] = {std::chrono::hours(1), std::nullopt};
    for (auto pause : pauses) {
        auto state = make_ai_monitor_state();
        auto waiting = std::make_shared<std::promise<void>>();
        auto woken = std::make_shared<std::promise<void>>();
        std::thread([state, waiting, woken, pause, wait = default_monitor_loop_deps().wait] {
            std::unique_lock lock(state->wake_mutex);
            waiting->set_value();
            while (!state->wake) wait(lock, state->wake_signal, pause);
            woken->set_value();
        }).detach();  // a wait that never ends must not hang the test in a join
        waiting->get_future().wait();
        wake_monitor(*state);
        EXPECT_EQ(woken->get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready)
            << (pause ? "with a pause" : "without a pause");
    }
}
