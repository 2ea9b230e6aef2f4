#include "app/dispatcher.hpp"

#include <condition_variable>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "app/setup.hpp"
#include "input/hit.hpp"
#include "support/fake_app.hpp"
#include "support/temp_dir.hpp"

using namespace mizzlet;
using nlohmann::json;
using test_support::FakeApp;

namespace {

struct Answer {
    bool ok = false;
    json value;
    int count = 0;
    std::thread::id thread;
};

// A call whose answers are collected; `done` is fulfilled by the first one.
struct Probe {
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<Answer> answer = std::make_shared<Answer>();
    std::shared_ptr<std::promise<void>> done = std::make_shared<std::promise<void>>();
    shell::Reply reply{[m = mutex, a = answer, d = done](bool ok, json value) {
        std::lock_guard lock(*m);
        if (++a->count == 1) {
            a->ok = ok;
            a->value = std::move(value);
            a->thread = std::this_thread::get_id();
            d->set_value();
        }
    }};

    shell::CommandCall call(std::string name, json args = json::object(), std::string label = "main") const {
        return shell::CommandCall{std::move(name), std::move(args), false, std::move(label), reply};
    }
    Answer wait() {
        done->get_future().wait();
        std::lock_guard lock(*mutex);
        return *answer;
    }
};

Answer run(FakeApp& app, const std::string& name, json args = json::object(), std::string label = "main") {
    Probe p;
    EXPECT_TRUE(app::dispatch_command(app, p.call(name, std::move(args), std::move(label)))) << name;
    return p.wait();
}

// The program's own states, as start-up registers them; a quit ends nothing here.
input::PetHitState& manage_states(FakeApp& app) {
    app::manage_app_states(app, nullptr);
    return *app.state<input::PetHitState>();
}

}  // namespace

TEST(Dispatcher, TableIsSortedAndNamesAreExact) {
    auto table = app::command_table();
    for (std::size_t i = 1; i < table.size(); ++i) EXPECT_LT(table[i - 1].name, table[i].name);
    FakeApp app;
    for (const char* name : {"Set_lock", "set_lock ", "set_loc", "SET_LOCK", "quit", "", "set_lock\n"}) {
        Probe p;
        EXPECT_FALSE(app::dispatch_command(app, p.call(name, {{"locked", true}}))) << name;
        EXPECT_FALSE(p.reply.answered()) << name;
    }
}

TEST(Dispatcher, ArgumentErrorsHaveTheExactText) {
    FakeApp app;
    auto& hit = manage_states(app);
    auto window = app.add_window("main");
    struct Case {
        const char* command;
        json args;
        const char* error;
    } cases[] = {
        {"set_lock", json::object(),
         "invalid args `locked` for command `set_lock`: command set_lock missing required key locked"},
        {"set_lock", json::array(),
         "invalid args `locked` for command `set_lock`: command set_lock missing required key locked"},
        {"set_lock",
         {{"locked", nullptr}},
         "invalid args `locked` for command `set_lock`: expected a boolean, found null"},
        {"resize_window",
         {{"scale", "1"}},
         "invalid args `scale` for command `resize_window`: expected a number, found the string \"1\""},
        {"move_window",
         {{"x", 1}},
         "invalid args `y` for command `move_window`: command move_window missing required key y"},
        {"set_menu_open",
         {{"open", 1}},
         "invalid args `open` for command `set_menu_open`: expected a boolean, found the number 1"},
        {"reveal_path",
         {{"path", json::array()}},
         "invalid args `path` for command `reveal_path`: expected a string, found a list"},
    };
    for (const auto& c : cases) {
        Answer a = run(app, c.command, c.args);
        EXPECT_FALSE(a.ok) << c.command;
        EXPECT_EQ(a.value, c.error);
    }
    EXPECT_FALSE(hit.locked.load());
    EXPECT_TRUE(window->calls.empty());
}

TEST(Dispatcher, ArgumentReadersTable) {
    auto read = [](json args, auto reader) {
        shell::CommandCall call{"cmd", std::move(args), false, "main", shell::Reply(nullptr)};
        return reader(shell::CommandArgs(call));
    };
    auto optional_bool = [](const shell::CommandArgs& a) { return a.optional_boolean("k"); };
    EXPECT_EQ(*read(json::object(), optional_bool), std::nullopt);
    EXPECT_EQ(*read({{"k", nullptr}}, optional_bool), std::nullopt);
    EXPECT_EQ(*read({{"k", false}}, optional_bool), std::optional<bool>(false));
    EXPECT_EQ(read({{"k", "yes"}}, optional_bool).error(),
              "invalid args `k` for command `cmd`: expected a boolean, found the string \"yes\"");

    auto integer = [](const shell::CommandArgs& a) { return a.integer("sinceMs"); };
    EXPECT_EQ(*read({{"sinceMs", 1700000000000ULL}}, integer), 1700000000000ULL);
    EXPECT_EQ(read({{"sinceMs", -5}}, integer).error(),
              "invalid args `sinceMs` for command `cmd`: expected a non-negative integer, found the number -5");
    EXPECT_EQ(read({{"sinceMs", 1.5}}, integer).error(),
              "invalid args `sinceMs` for command `cmd`: expected a non-negative integer, found the number 1.5");

    auto text = [](const shell::CommandArgs& a) { return a.text("id"); };
    EXPECT_EQ(*read({{"id", "猫"}, {"extra", 1}}, text), "猫");  // extra keys are ignored

    shell::CommandCall bytes{"cmd", nullptr, true, "main", shell::Reply(nullptr)};
    EXPECT_EQ(
        shell::CommandArgs(bytes).text("id").error(),
        "invalid args `id` for command `cmd`: command cmd expected a value for key id but the IPC call used a bytes "
        "payload");
}

TEST(Dispatcher, ModesRunWhereTheySay) {
    FakeApp app;
    std::thread::id main = std::this_thread::get_id();
    std::thread::id task_thread, job_thread;
    std::vector<shell::CommandEntry> table = {
        {"in_main", shell::CommandMode::Main,
         [](shell::App&, const shell::CommandCall&) -> shell::CommandResult { return 1; }},
        {"in_task", shell::CommandMode::Task,
         [&](shell::App&, const shell::CommandCall&) -> shell::CommandResult {
             task_thread = std::this_thread::get_id();
             return 2;
         }},
        {"in_job", shell::CommandMode::TaskJob,
         [&](shell::App& a, const shell::CommandCall&) -> shell::CommandResult {
             auto outer = std::this_thread::get_id();
             return shell::await_job(
                 a,
                 [&, outer]() -> shell::CommandResult {
                     job_thread = std::this_thread::get_id();
                     EXPECT_NE(job_thread, outer);
                     return 3;
                 },
                 "job failed");
         }},
        {"job_throws", shell::CommandMode::TaskJob,
         [](shell::App& a, const shell::CommandCall&) -> shell::CommandResult {
             return shell::await_job(
                 a, []() -> shell::CommandResult { throw std::runtime_error("boom"); }, "任务失败");
         }},
        {"body_throws", shell::CommandMode::Task,
         [](shell::App&, const shell::CommandCall&) -> shell::CommandResult { throw std::runtime_error("bad"); }},
    };

    Probe main_probe;
    ASSERT_TRUE(shell::dispatch_from(table, app, main_probe.call("in_main")));
    EXPECT_TRUE(main_probe.reply.answered());  // answered inside the dispatch
    Answer a = main_probe.wait();
    EXPECT_EQ(a.value, 1);
    EXPECT_EQ(a.thread, main);

    Probe task_probe;
    ASSERT_TRUE(shell::dispatch_from(table, app, task_probe.call("in_task")));
    a = task_probe.wait();
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.value, 2);
    EXPECT_NE(a.thread, main);
    EXPECT_EQ(a.thread, task_thread);

    Probe job_probe;
    ASSERT_TRUE(shell::dispatch_from(table, app, job_probe.call("in_job")));
    a = job_probe.wait();
    EXPECT_EQ(a.value, 3);
    EXPECT_NE(job_thread, main);

    for (auto [name, text] : {std::pair{"job_throws", "任务失败"}, std::pair{"body_throws", "bad"}}) {
        Probe p;
        ASSERT_TRUE(shell::dispatch_from(table, app, p.call(name)));
        a = p.wait();
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.value, text);
    }
}

TEST(Dispatcher, EveryCallIsAnsweredExactlyOnce) {
    FakeApp app;
    manage_states(app);
    app.add_window("main");
    std::atomic<int> answers{0};
    const int calls = 400;
    std::promise<void> all;
    for (int i = 0; i < calls; ++i) {
        shell::Reply reply([&](bool, json) {
            if (++answers == calls) all.set_value();
        });
        // A mix of successes, argument errors and a task-mode body answering from workers.
        const char* name = i % 3 == 0 ? "accessibility_trusted" : i % 3 == 1 ? "set_lock" : "sync_geometry";
        std::thread([&app, name, reply] {
            EXPECT_TRUE(app::dispatch_command(app, shell::CommandCall{name, json::object(), false, "main", reply}));
            reply.resolve("late duplicate");  // ignored: the call was answered already
        }).detach();
    }
    all.get_future().wait();
    EXPECT_EQ(answers.load(), calls);

    int dropped = 0;
    {
        shell::Reply reply([&](bool ok, json value) {
            ++dropped;
            EXPECT_FALSE(ok);
            EXPECT_EQ(value, "command ended without an answer");
        });
    }
    EXPECT_EQ(dropped, 1);
}

TEST(WindowCommands, ResizeGivesThePetWindowSize) {
    FakeApp app;
    auto window = app.add_window("main");
    struct Case {
        double scale, width, height;
    } cases[] = {{0.1, 196, 298}, {3, 1120, 1156}, {0.8, 448, 532}, {0.3875, 217, 318}, {1, 560, 636}};
    for (const auto& c : cases) {
        Answer a = run(app, "resize_window", {{"scale", c.scale}});
        ASSERT_TRUE(a.ok) << c.scale;
        EXPECT_EQ(window->size.width, c.width) << c.scale;
        EXPECT_EQ(window->size.height, c.height) << c.scale;
    }
    Answer missing = run(app, "resize_window", {{"scale", 1}}, "nowhere");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.value, "window `nowhere` not found");
    window->fail_with = "X error";
    EXPECT_EQ(run(app, "move_window", {{"x", -5000}, {"y", 1e6}}).value, "X error");
    window->fail_with.clear();
    ASSERT_TRUE(run(app, "move_window", {{"x", -5000}, {"y", 1e6}}).ok);  // no clamping to any screen
    EXPECT_EQ(window->position.x, -5000);
    EXPECT_EQ(window->position.y, 1e6);
    auto widget = app.add_window("kelo-widget");
    ASSERT_TRUE(run(app, "start_drag", json::object(), "kelo-widget").ok);
    EXPECT_EQ(widget->calls, std::vector<std::string>{"start_dragging"});
}

TEST(WindowCommands, LockAndMenuSteerClickThrough) {
    FakeApp app;
    auto& hit = manage_states(app);
    auto window = app.add_window("main");
    auto set = [&](FakeApp& on, const char* cmd, const char* key, bool value) {
        ASSERT_TRUE(run(on, cmd, {{key, value}}).ok);
    };

    set(app, "set_lock", "locked", true);
    EXPECT_TRUE(hit.locked && hit.click_through && *window->ignoring_cursor);
    set(app, "set_menu_open", "open", true);  // opening the menu while locked takes clicks again
    EXPECT_FALSE(hit.click_through || *window->ignoring_cursor);
    set(app, "set_menu_open", "open", false);  // and closing it gives the locked pet's pass-through back
    EXPECT_TRUE(hit.click_through && *window->ignoring_cursor);
    set(app, "set_lock", "locked", false);
    EXPECT_FALSE(hit.click_through);
    set(app, "set_menu_open", "open", true);
    set(app, "set_menu_open", "open", false);  // unlocked: left to the hit test
    EXPECT_FALSE(hit.click_through);
    EXPECT_FALSE(hit.menu_open);

    set(app, "set_ignore_cursor", "ignore", true);
    EXPECT_TRUE(hit.click_through && *window->ignoring_cursor);
    EXPECT_FALSE(hit.locked);

    FakeApp no_window;
    auto& lonely = manage_states(no_window);
    set(no_window, "set_lock", "locked", true);  // the flags still change, and only this application's
    EXPECT_TRUE(lonely.locked && lonely.click_through);
    set(app, "set_ignore_cursor", "ignore", false);
    EXPECT_TRUE(lonely.click_through);
    EXPECT_FALSE(hit.locked);
}

TEST(WindowCommands, GeometryAndSmallCommands) {
    FakeApp app;
    manage_states(app);
    auto window = app.add_window("main");
    window->physical_position = {300, 150};
    window->physical_size = {840, 954};
    window->scale = 1.5;
    ASSERT_TRUE(run(app, "sync_geometry").ok);
    auto g = input::pet_geometry(app);
    EXPECT_TRUE(g.valid);
    EXPECT_EQ(g.phys_w, 840);
    EXPECT_EQ(g.win_x, 200);
    EXPECT_EQ(g.win_h, 636);
    window->scale = 0;  // not positive: the stored geometry stays
    ASSERT_TRUE(run(app, "sync_geometry").ok);
    EXPECT_EQ(input::pet_geometry(app).scale, 1.5);

    {
        // An X11 session: every window's keys reach the pet, whatever the input devices allow.
        test_support::ScopedEnv display("WAYLAND_DISPLAY", nullptr);
        test_support::ScopedEnv type("XDG_SESSION_TYPE", "x11");
        EXPECT_EQ(run(app, "accessibility_trusted", {{"anything", 1}}).value, true);
    }
    EXPECT_EQ(run(app, "open_accessibility_settings").value, nullptr);
    EXPECT_EQ(run(app, "reveal_app_in_finder").value, nullptr);
    EXPECT_EQ(run(app, "reveal_path", {{"path", "/no/such/file"}}).value, "file not found");
    EXPECT_EQ(run(app, "relaunch_app").value, nullptr);
    EXPECT_EQ(app.restarts, 1);
    // A restart that could not start the new instance is the page's error, not a silent success.
    app.restart_result = std::unexpected(std::string("cannot start the program: gone"));
    auto failed = run(app, "relaunch_app");
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.value, "cannot start the program: gone");
}
