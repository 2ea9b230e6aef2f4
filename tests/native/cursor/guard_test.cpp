// The cursor guard: its decisions after a change with a driven clock, each condition of one
// recheck, and the real thread putting the pack back after another program reset the desktop's
// cursor theme.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/files.hpp"
#include "cursor/guard.hpp"
#include "cursor/install.hpp"
#include "cursor/scheme.hpp"
#include "cursor/support.hpp"
#include "support/refused_threads.hpp"
#include "support/wait.hpp"

using namespace mizzlet;
using cursor::RecheckOutcome;
using cursor_test::CursorHome;
using platform::DesktopCursorValues;
namespace fs = std::filesystem;

namespace {

constexpr char kOurs[] = "mizzlet-capybara_64px";

// An installed pack (arrow and hand).
void install(CursorHome& h, nlohmann::json states = nullptr) {
    auto payload = cursor::read_cursor_pack_payload(cursor_test::pack_json("capybara", 64, states));
    ASSERT_TRUE(payload) << payload.error();
    auto status = cursor::apply_cursor_pack_job(h.app, *h.services, *payload);
    ASSERT_TRUE(status) << status.error();
}

// What `xrdb -load` of a file without our theme line does: the X resources name no theme, maybe
// a size of the file's; GSettings stays.
void resources_reloaded(CursorHome& h, std::optional<std::int32_t> size) {
    auto now = h.desktop->setting;
    now.x_resources = DesktopCursorValues{std::nullopt, size};
    h.desktop->change(now);
}

// The theme the X resources name.
std::string shown(CursorHome& h) {
    return h.desktop->read()->x_resources.value_or(DesktopCursorValues{}).theme.value_or("");
}

}  // namespace

// Nothing of ours keeps the guard away: a size the user sets right after an installation is
// taken up (and stays as set), our own writes change nothing, a theme the user picks ends the
// pack.
TEST(CursorGuard, AfterAChangeItPausesThenRechecksAtOnce) {
    struct Case {
        const char* what;
        DesktopCursorValues gsettings;  // as the user left it just after the installation
        RecheckOutcome outcome;
        bool active;
    } cases[] = {
        {"a new size right after the installation", {kOurs, 84}, RecheckOutcome::SizeFollowed, true},
        {"the installation's own change", {kOurs, 64}, RecheckOutcome::ThemeInPlace, true},
        {"a theme the user picked", {"Adwaita", 48}, RecheckOutcome::Released, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CursorHome h;
        install(h);
        auto now = h.desktop->setting;
        now.gsettings = c.gsettings;
        h.desktop->change(now);
        std::vector<std::int64_t> pauses;
        cursor::GuardDeps deps;
        deps.sleep = [&](std::chrono::milliseconds pause) { pauses.push_back(pause.count()); };
        EXPECT_EQ(cursor::guard_after_change(h.app, *h.services, deps), c.outcome);
        EXPECT_EQ(pauses, std::vector<std::int64_t>{220});
        EXPECT_EQ(cursor::load_cursor_state(h.app).active, c.active);
        EXPECT_EQ(h.desktop->setting.gsettings, c.gsettings);  // what the user set stays, a size followed
    }
}

// A check that no thread could be made for ends the guard's turn, not the guard (the program):
// the next change is checked as ever.
TEST(CursorGuard, ACheckWithoutAThreadLeavesTheGuardToTheNextChange) {
    CursorHome h;
    install(h);
    auto now = h.desktop->setting;
    now.gsettings = DesktopCursorValues{"Adwaita", 48};
    h.desktop->change(now);
    cursor::GuardDeps deps;
    deps.sleep = [](std::chrono::milliseconds) {};
    // No cursor job has run yet: the queue has no thread of its own to fall back on.
    test_support::refuse_threads(1);
    EXPECT_EQ(cursor::guard_after_change(h.app, *h.services, deps), RecheckOutcome::NotRun);
    EXPECT_EQ(test_support::threads_still_refused(), 0);
    EXPECT_TRUE(cursor::load_cursor_state(h.app).active);
    EXPECT_EQ(cursor::guard_after_change(h.app, *h.services, deps), RecheckOutcome::Released);
    EXPECT_FALSE(cursor::load_cursor_state(h.app).active);
}

// The cursor jobs run one at a time, in the order asked, whichever threads ask.
TEST(CursorJobs, RunOneAtATimeInTheOrderAsked) {
    CursorHome h;
    std::promise<void> release;
    std::shared_future<void> go = release.get_future().share();
    std::mutex mutex;
    std::vector<int> order;
    int running = 0, most = 0;
    auto job = [&](int n) {
        return [&, n] {
            {
                std::lock_guard lock(mutex);
                most = std::max(most, ++running);
                order.push_back(n);
            }
            if (n == 0) go.wait();  // holds the queue until every other job is asked
            std::lock_guard lock(mutex);
            --running;
            return n;
        };
    };
    std::vector<std::future<int>> done;
    done.push_back(h.services->jobs.submit(job(0)));
    for (int n = 1; n < 8; ++n) done.push_back(h.services->jobs.submit(job(n)));
    release.set_value();
    for (int n = 0; n < 8; ++n) EXPECT_EQ(done[n].get(), n);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(most, 1);
}

TEST(CursorGuard, RecheckReappliesOnlyAnInstalledPackWhoseThemeWasDropped) {
    struct Case {
        const char* what;
        std::function<void(CursorHome&)> arrange;
        RecheckOutcome outcome;
        std::optional<std::uint32_t> size;  // the state's sizePx
        const char* size_id;
        bool event;
        std::optional<std::int32_t> shown_size = 64;  // the resources' size after
    } cases[] = {
        {"nothing installed", [](CursorHome&) {}, RecheckOutcome::NotActive, std::nullopt, nullptr, false},
        {"theme still ours", [](CursorHome& h) { install(h); }, RecheckOutcome::ThemeInPlace, 64, "md", false},
        {"dropped at the same size",
         [](CursorHome& h) {
             install(h);
             resources_reloaded(h, 64);
         },
         RecheckOutcome::Reapplied, 64, "md", false},
        // The file's size is the user's: it stays, and the record follows it.
        {"dropped at 96",
         [](CursorHome& h) {
             install(h);
             resources_reloaded(h, 96);
         },
         RecheckOutcome::Reapplied, 96, "custom", true, 96},
        {"dropped at 84",
         [](CursorHome& h) {
             install(h);
             resources_reloaded(h, 84);
         },
         RecheckOutcome::Reapplied, 84, "lg", true, 84},
        {"dropped at 200",
         [](CursorHome& h) {
             install(h);
             resources_reloaded(h, 200);
         },
         RecheckOutcome::Reapplied, 144, "custom", true, 200},
        {"dropped without a size",
         [](CursorHome& h) {
             install(h);
             resources_reloaded(h, std::nullopt);
         },
         RecheckOutcome::Reapplied, 64, "md", false},
        {"pack folder deleted by hand",
         [](CursorHome& h) {
             install(h);
             resources_reloaded(h, 64);
             fs::remove_all(h.data() / "cursors/capybara_64px");
         },
         RecheckOutcome::NoPackFolder, 64, "md", false},
        {"state names a folder outside",
         [](CursorHome& h) {
             install(h);
             resources_reloaded(h, 64);
             fs::rename(h.data() / "cursors/capybara_64px", h.data() / "cursors/capybara_old");
             fs::create_directories(h.home.path() / "evil");
             ASSERT_TRUE(common::write_file_replacing(h.home.path() / "evil/normal.ani", "x"));
             auto state = cursor::load_cursor_state(h.app);
             state.active_dir = "../../../evil";
             cursor::save_cursor_state(h.app, state);
         },
         RecheckOutcome::Reapplied, 64, "md", false},  // found by the listing instead
    };
    for (const Case& c : cases) {
        CursorHome h;
        c.arrange(h);
        const auto events_before = h.app.emitted().size();
        EXPECT_EQ(cursor::recheck_cursor_pack(h.app, *h.services), c.outcome) << c.what;
        auto state = cursor::load_cursor_state(h.app);
        EXPECT_EQ(state.size_px, c.size) << c.what;
        if (c.size_id) {
            EXPECT_EQ(state.size_id, std::string(c.size_id)) << c.what;
        }
        if (c.outcome == RecheckOutcome::Reapplied) {
            const std::string theme = shown(h);
            EXPECT_TRUE(theme.starts_with("mizzlet-capybara_")) << c.what << ": " << theme;
            EXPECT_EQ(theme.find("evil"), std::string::npos) << c.what;
            EXPECT_TRUE(fs::exists(h.icons() / theme / "cursors/left_ptr")) << c.what;
            EXPECT_EQ(h.desktop->read()->x_resources->size, c.shown_size) << c.what;
            EXPECT_EQ(h.desktop->read()->gsettings, (DesktopCursorValues{theme, 64})) << c.what;
            EXPECT_EQ(h.settings().theme, (platform::OurCursorTheme{theme, 64})) << c.what;
            const auto index = common::read_file(h.icons() / theme / "index.theme").value_or("");
            EXPECT_NE(index.find("Name=Mizzlet 水豚噜噜\n"), std::string::npos) << c.what;
        }
        if (c.outcome == RecheckOutcome::NotActive) {
            EXPECT_FALSE(fs::exists(h.store().file())) << c.what;
        }
        if (c.outcome == RecheckOutcome::NoPackFolder) {
            EXPECT_EQ(shown(h), "") << c.what;
        }
        const auto events = h.app.emitted();
        EXPECT_EQ(events.size() - events_before, c.event ? 1u : 0u) << c.what;
        if (c.event) {
            EXPECT_EQ(events.back().payload["sizePx"], *c.size) << c.what;
        }
    }
}

TEST(CursorGuard, DesktopSettingIsRepairedOrFollowedOrLeftToTheUser) {
    using platform::DesktopCursorSetting;
    const DesktopCursorValues ours{"mizzlet-capybara_64px", 64};
    const DesktopCursorSetting user{DesktopCursorValues{"Breeze", 24}, DesktopCursorValues{}};  // before the pack
    auto at = [&](std::int32_t size) { return DesktopCursorValues{ours.theme, size}; };
    struct Case {
        const char* what;
        DesktopCursorSetting now;  // as another program left it
        bool shared_gsettings;
        RecheckOutcome outcome;
        DesktopCursorSetting after;
        std::optional<std::uint32_t> size;  // the state's sizePx after (none: no pack active)
        bool event;
    } cases[] = {
        {"ours in both", {ours, ours}, true, RecheckOutcome::ThemeInPlace, {ours, ours}, 64, false},
        // A size the user sets stays exactly as set, whether the pack can draw it or not; the
        // record follows it as near as the studio draws.
        {"a new size on our theme", {at(84), ours}, true, RecheckOutcome::SizeFollowed, {at(84), ours}, 84, true},
        {"a new size beyond the range",
         {ours, at(200)},
         true,
         RecheckOutcome::SizeFollowed,
         {ours, at(200)},
         144,
         true},
        {"the desktop's default size, below the range",
         {at(24), ours},
         true,
         RecheckOutcome::SizeFollowed,
         {at(24), ours},
         32,
         true},
        {"an older theme of ours",
         {DesktopCursorValues{"mizzlet-usagi_48px", 48}, ours},
         true,
         RecheckOutcome::Reapplied,
         {ours, ours},
         64,
         false},
        // A reset of GSettings' theme is the user's choice of the desktop's default: the pack
        // lets go, the theme stays unset, our size beside it goes back to the user's.
        {"the theme reset",
         {DesktopCursorValues{std::nullopt, 64}, ours},
         true,
         RecheckOutcome::Released,
         {DesktopCursorValues{std::nullopt, 24}, user.x_resources},
         std::nullopt,
         true},
        {"the theme and size reset",
         {DesktopCursorValues{}, ours},
         true,
         RecheckOutcome::Released,
         {DesktopCursorValues{}, user.x_resources},
         std::nullopt,
         true},
        // A theme the user picked stays; what ours set beside it gets the user's setting back.
        {"a system theme in the resources",
         {ours, DesktopCursorValues{"Adwaita", 64}},
         true,
         RecheckOutcome::Released,
         {user.gsettings, DesktopCursorValues{"Adwaita", std::nullopt}},
         std::nullopt,
         true},
        {"a system theme in GSettings, our size beside it",
         {DesktopCursorValues{"Adwaita", 64}, ours},
         true,
         RecheckOutcome::Released,
         {DesktopCursorValues{"Adwaita", 24}, user.x_resources},
         std::nullopt,
         true},
        {"a theme that is nowhere",
         {DesktopCursorValues{"Gone", std::nullopt}, ours},
         true,
         RecheckOutcome::Released,
         {DesktopCursorValues{"Gone", std::nullopt}, user.x_resources},
         std::nullopt,
         true},
        {"the user's own theme and size",
         {DesktopCursorValues{"MyCursors", 48}, at(48)},
         true,
         RecheckOutcome::Released,
         {DesktopCursorValues{"MyCursors", 48}, user.x_resources},
         std::nullopt,
         true},
        // GSettings in memory echoes only this process: the resources alone tell.
        {"unshared GSettings reset",
         {DesktopCursorValues{}, ours},
         false,
         RecheckOutcome::ThemeInPlace,
         {DesktopCursorValues{}, ours},
         64,
         false},
        {"no GSettings here",
         {std::nullopt, DesktopCursorValues{}},
         true,
         RecheckOutcome::Reapplied,
         {std::nullopt, ours},
         64,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CursorHome h;
        h.desktop->setting = user;
        install(h);
        h.desktop->shared = c.shared_gsettings;
        h.desktop->setting = c.now;
        const auto events_before = h.app.emitted().size();
        EXPECT_EQ(cursor::recheck_cursor_pack(h.app, *h.services), c.outcome);
        EXPECT_EQ(h.desktop->setting, c.after);
        const auto state = cursor::load_cursor_state(h.app);
        EXPECT_EQ(state.active, c.size.has_value());
        EXPECT_EQ(state.size_px, c.size);
        EXPECT_EQ(h.app.emitted().size() - events_before, c.event ? 1u : 0u);
        if (c.size) {
            EXPECT_EQ(h.settings().theme, (platform::OurCursorTheme{*ours.theme, 64}));
        } else {
            EXPECT_EQ(h.settings(), platform::CursorSettings{});  // nothing of ours is left to restore
            EXPECT_FALSE(fs::exists(h.icons() / *ours.theme));
            EXPECT_EQ(h.app.emitted().back().payload["active"], false);
        }
    }
    CursorHome idle;
    idle.desktop->setting = {DesktopCursorValues{}, DesktopCursorValues{}};
    EXPECT_EQ(cursor::recheck_cursor_pack(idle.app, *idle.services), RecheckOutcome::NotActive);
    EXPECT_EQ(idle.desktop->setting.x_resources, DesktopCursorValues{});
}

TEST(CursorGuard, PackLackingRoleFilesShowsOnlyTheRolesItHas) {
    CursorHome h;
    install(h, {cursor_test::state_json("normal", "Arrow", 1), cursor_test::state_json("link", "Hand", 1),
                cursor_test::state_json("text", "IBeam", 1)});
    const fs::path cursors = h.icons() / kOurs / "cursors";
    EXPECT_TRUE(fs::exists(cursors / "xterm"));
    fs::remove(h.data() / "cursors/capybara_64px/text.ani");
    resources_reloaded(h, 64);
    EXPECT_EQ(cursor::recheck_cursor_pack(h.app, *h.services), RecheckOutcome::Reapplied);
    EXPECT_EQ(shown(h), kOurs);
    // The text cursor comes from the user's earlier theme again.
    EXPECT_TRUE(fs::exists(cursors / "left_ptr"));
    EXPECT_TRUE(fs::exists(cursors / "hand2"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(cursors / "xterm")));
}

TEST(CursorGuard, ThreadPutsThePackBackAfterAnotherProgramDroppedTheTheme) {
    CursorHome h;
    install(h);
    std::atomic<bool> running{true};
    std::promise<void> watching;
    std::vector<std::int64_t> pauses;
    std::mutex pauses_mutex;
    cursor::GuardDeps deps;
    deps.running = [&] { return running.load(); };
    deps.watching = [&] { watching.set_value(); };
    deps.sleep = [&](std::chrono::milliseconds pause) {
        std::lock_guard lock(pauses_mutex);
        pauses.push_back(pause.count());
    };
    std::thread guard([&] { cursor::cursor_guard_loop(h.app, h.services, deps); });
    ASSERT_EQ(watching.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);

    // The user's resources are loaded again, with a size of theirs.
    auto watch = h.desktop->watch();
    ASSERT_TRUE(watch);
    resources_reloaded(h, 84);
    // Bounded waits on the desktop's own changes until the pack's theme is back.
    test_support::wait_for([&] { return shown(h) == kOurs; }, std::chrono::seconds(5),
                           [&] { (void)(*watch)->wait(std::chrono::seconds(1)); });
    EXPECT_EQ(h.desktop->read()->x_resources, (DesktopCursorValues{kOurs, 84}));
    EXPECT_EQ(h.desktop->read()->gsettings, (DesktopCursorValues{kOurs, 64}));

    running = false;
    resources_reloaded(h, 84);  // wakes the thread to end
    guard.join();
    {
        std::lock_guard lock(pauses_mutex);
        ASSERT_FALSE(pauses.empty());
        EXPECT_EQ(pauses.front(), 220);
    }
    EXPECT_EQ(cursor::load_cursor_state(h.app).size_id, std::string("lg"));
    EXPECT_EQ(h.app.emitted().back().payload["sizePx"], 84);
}

// Another program changes the setting between the guard's decision and its write (a settings
// panel writes a size, then a theme): the guard writes only where the desktop still shows what
// it decided on, and decides again on what it shows now.
TEST(CursorGuard, AChangeBetweenTheDecisionAndTheWriteIsDecidedAgain) {
    using platform::DesktopCursorSetting;
    const DesktopCursorSetting user{DesktopCursorValues{"Breeze", 24}, DesktopCursorValues{}};
    auto at = [](std::int32_t size) { return DesktopCursorValues{kOurs, size}; };
    const DesktopCursorValues dropped{std::nullopt, 64};
    struct Case {
        const char* what;
        DesktopCursorSetting meanwhile;
        RecheckOutcome outcome;
        DesktopCursorSetting after;
        std::optional<std::uint32_t> size;  // the state's sizePx after (none: no pack active)
    } cases[] = {
        {"a theme picked",
         {DesktopCursorValues{"DMZ-White", 84}, dropped},
         RecheckOutcome::Released,
         {DesktopCursorValues{"DMZ-White", 84}, user.x_resources},
         std::nullopt},
        {"a theme picked in the resources",
         {at(84), DesktopCursorValues{"DMZ-White", 48}},
         RecheckOutcome::Released,
         {user.gsettings, DesktopCursorValues{"DMZ-White", 48}},
         std::nullopt},
        // The resources were still as seen, and got the theme; the size is followed.
        {"another size on our theme", {at(96), dropped}, RecheckOutcome::SizeFollowed, {at(96), at(64)}, 96},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CursorHome h;
        h.desktop->setting = user;
        install(h);
        h.desktop->setting.x_resources = DesktopCursorValues{std::nullopt, 64};  // dropped: the guard puts it back
        h.desktop->before_write = [&] { h.desktop->change(c.meanwhile); };
        EXPECT_EQ(cursor::recheck_cursor_pack(h.app, *h.services), c.outcome);
        EXPECT_EQ(h.desktop->setting, c.after);
        const auto state = cursor::load_cursor_state(h.app);
        EXPECT_EQ(state.active, c.size.has_value());
        EXPECT_EQ(state.size_px, c.size);
        // The studio hears how it ended.
        EXPECT_EQ(h.app.emitted().back().payload["active"], c.size.has_value());
        if (c.size) {
            EXPECT_EQ(h.app.emitted().back().payload["sizePx"], *c.size);
        }
    }
}

namespace {

// Every name below a folder, links included, as relative paths.
std::vector<std::string> names_below(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        out.push_back(it->path().lexically_relative(dir).string());
    std::sort(out.begin(), out.end());
    return out;
}

// The program's start: the guard's check at start, its loop told to end right after.
void start(CursorHome& h) {
    cursor::GuardDeps deps;
    deps.running = [] { return false; };
    cursor::cursor_guard_loop(h.app, h.services, deps);
}

}  // namespace

// What a job cut short left of ours goes at the next start, once the desktop shows what the
// record says; what the record names stays, and so does whatever is not ours.
TEST(CursorGuard, AStartRemovesWhatAJobCutShortLeft) {
    const fs::path usagi = "cursors/usagi_48px";
    struct Case {
        const char* what;
        bool restored;  // the job was a restore, which had saved its record and set the desktop back
        std::function<void(CursorHome&)> leave;
    } cases[] = {
        {"a restore ended before it removed anything", true, [](CursorHome&) {}},
        {"a restore ended in the middle of a theme", true,
         [](CursorHome& h) { fs::remove_all(h.icons() / kOurs / "cursors"); }},
        {"a restore ended as a theme's last file went", true,
         [](CursorHome& h) {
             fs::remove_all(h.icons() / kOurs / "cursors");
             fs::remove(h.icons() / kOurs / "index.theme");
         }},
        {"a restore ended in the middle of the pack folders", true,
         [](CursorHome& h) { fs::remove(h.data() / "cursors/capybara_64px/normal.ani"); }},
        {"an apply over the pack ended before its store was saved", false,
         [&usagi](CursorHome& h) {
             fs::create_directories(h.data() / usagi);
             fs::copy_file(h.data() / "cursors/capybara_64px/normal.ani", h.data() / usagi / "normal.ani");
             fs::create_directories(h.icons() / "mizzlet-usagi_48px/cursors");
             ASSERT_TRUE(common::write_file_replacing(h.icons() / "mizzlet-usagi_48px/index.theme",
                                                      "[Icon Theme]\nName=Mizzlet usagi\nX-Mizzlet-Theme=true\n"));
         }},
        // A replacing write's temporary whose writer is gone (no process has that id).
        {"an apply over the pack ended as its theme's index was written", false,
         [](CursorHome& h) {
             fs::create_directories(h.icons() / "mizzlet-usagi_48px");
             ASSERT_TRUE(common::write_file_replacing(
                 h.icons() / "mizzlet-usagi_48px/.index.theme.2147483647.0123456789abcdef.tmp", "[Icon"));
         }},
        {"an apply over the pack ended as its theme's link was made", false,
         [](CursorHome& h) {
             fs::create_symlink(h.icons() / "mizzlet-usagi_48px",
                                h.home.path() / ".icons/.mizzlet-usagi_48px.2147483647.0123456789abcdef.tmp");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CursorHome h;
        // Not ours: another theme, and one of a name like ours without our mark.
        fs::create_directories(h.icons() / "Breeze/cursors");
        fs::create_directories(h.icons() / "mizzlet-someone-elses");
        ASSERT_TRUE(common::write_file_replacing(h.icons() / "mizzlet-someone-elses/index.theme", "[Icon Theme]\n"));
        install(h);
        const auto shown = h.desktop->setting;
        if (c.restored) {
            cursor::save_cursor_state(h.app, {});
            ASSERT_TRUE(h.store().save({}));
            h.desktop->setting = {DesktopCursorValues{"Breeze", 24}, DesktopCursorValues{}};
        }
        c.leave(h);
        start(h);
        const bool active = cursor::load_cursor_state(h.app).active;
        EXPECT_EQ(active, !c.restored);
        EXPECT_EQ(
            names_below(h.data() / "cursors"),
            active ? (std::vector<std::string>{"capybara_64px", "capybara_64px/link.ani", "capybara_64px/normal.ani"})
                   : std::vector<std::string>{});
        std::vector<std::string> themes{"Breeze", "Breeze/cursors", "mizzlet-someone-elses",
                                        "mizzlet-someone-elses/index.theme"};
        if (active) themes.push_back(kOurs);
        std::vector<std::string> left;
        for (const std::string& name : names_below(h.icons()))
            if (!name.starts_with(std::string(kOurs) + "/")) left.push_back(name);
        std::sort(themes.begin(), themes.end());
        EXPECT_EQ(left, themes);
        EXPECT_EQ(names_below(h.home.path() / ".icons"),
                  active ? std::vector<std::string>{kOurs} : std::vector<std::string>{});
        if (active) {
            EXPECT_EQ(h.desktop->setting, shown);  // the pack shows, as the record says
        }
    }
}

// GSettings' service took an installation's write without answering it (a dconf service stopped
// past D-Bus's timeout): GSettings does not show the theme yet, may take it late, and is not
// taken for a part that never shows it. What it shows later decides, and whatever it shows, the
// user's own values come back.
TEST(CursorGuard, AWriteWithNoAnswerIsDecidedByWhatGSettingsShowsLater) {
    using platform::DesktopCursorPart;
    const DesktopCursorValues user{"Breeze", 24};  // the fake desktop's GSettings before the pack
    const DesktopCursorValues ours{kOurs, 64};
    struct Case {
        const char* what;
        std::function<void(CursorHome&)> then;  // after the installation, its write still unanswered
        DesktopCursorValues after;              // GSettings in the end
    } cases[] = {
        {"ours lands, then a restore",
         [](CursorHome& h) {
             h.desktop->land_late_gsettings();
             EXPECT_TRUE(cursor::restore_cursor_scheme(h.app, *h.services));
         },
         user},
        {"ours lands, the guard keeps it, then the user picks a theme",
         [&](CursorHome& h) {
             h.desktop->land_late_gsettings();
             EXPECT_EQ(cursor::recheck_cursor_pack(h.app, *h.services), RecheckOutcome::ThemeInPlace);
             EXPECT_EQ(h.settings().theme->unanswered_on, std::vector<DesktopCursorPart>{});
             auto now = h.desktop->setting;
             now.gsettings = DesktopCursorValues{"Adwaita", 64};
             h.desktop->change(now);
             EXPECT_EQ(cursor::recheck_cursor_pack(h.app, *h.services), RecheckOutcome::Released);
         },
         DesktopCursorValues{"Adwaita", 24}},
        {"nothing lands yet: the guard keeps the pack, a restore writes the user's values again",
         [](CursorHome& h) {
             EXPECT_EQ(cursor::recheck_cursor_pack(h.app, *h.services), RecheckOutcome::ThemeInPlace);
             EXPECT_TRUE(cursor::load_cursor_state(h.app).active);
             EXPECT_TRUE(cursor::restore_cursor_scheme(h.app, *h.services));
             h.desktop->land_late_gsettings();
         },
         user},
        {"a restore before ours lands, the guard between the two",
         [&](CursorHome& h) {
             EXPECT_TRUE(cursor::restore_cursor_scheme(h.app, *h.services));
             h.desktop->land_late_gsettings(1);
             EXPECT_EQ(h.desktop->setting.gsettings, ours);
             EXPECT_EQ(cursor::recheck_cursor_pack(h.app, *h.services), RecheckOutcome::Released);
             h.desktop->land_late_gsettings();
         },
         user},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CursorHome h;
        h.desktop->unanswered_gsettings = true;
        auto payload = cursor::read_cursor_pack_payload(cursor_test::pack_json("capybara", 64));
        ASSERT_TRUE(payload);
        auto status = cursor::apply_cursor_pack_job(h.app, *h.services, *payload);
        ASSERT_TRUE(status) << status.error();
        EXPECT_TRUE(status->active);
        EXPECT_EQ(status->not_shown_on, std::vector<DesktopCursorPart>{});
        EXPECT_FALSE(status->notice);
        EXPECT_EQ(h.desktop->setting.gsettings, user);
        EXPECT_EQ(h.settings().theme->unanswered_on, std::vector<DesktopCursorPart>{DesktopCursorPart::GSettings});
        c.then(h);
        EXPECT_EQ(h.desktop->setting.gsettings, c.after);
        EXPECT_EQ(h.desktop->setting.x_resources, DesktopCursorValues{});
        EXPECT_FALSE(cursor::load_cursor_state(h.app).active);
    }
}

// The program ended (kill -9) while an installation's GSettings write waited for a stopped
// service, which keeps it and may take it later: the next start finds the files as they lay when
// the write went out, and the X resources without the theme (their write comes after). Where
// GSettings still shows the user's values, the start ends the pack and keeps the way back;
// whenever ours lands, the user's own values come back, never the desktop's default. Where ours
// landed before the start, the pack shows everywhere.
TEST(CursorGuard, AStartAfterAnEndWhileAWriteWaitedKeepsTheWayBack) {
    const DesktopCursorValues user{"Breeze", 24};  // the fake desktop's GSettings before the pack
    const DesktopCursorValues ours{kOurs, 64};
    struct Case {
        const char* what;
        std::size_t landed_before_start;  // of the writes the service keeps
        bool active;                      // after the start
        std::function<void(CursorHome&)> then;
    } cases[] = {
        {"nothing lands before the start, then all of it", 0, false,
         [](CursorHome& h) {
             h.desktop->land_late_gsettings();
             EXPECT_EQ(cursor::recheck_cursor_pack(h.app, *h.services), RecheckOutcome::NotActive);
         }},
        {"ours lands after the start, the guard between it and the start's own write", 0, false,
         [&](CursorHome& h) {
             h.desktop->land_late_gsettings(1);
             EXPECT_EQ(h.desktop->setting.gsettings, ours);
             EXPECT_EQ(cursor::recheck_cursor_pack(h.app, *h.services), RecheckOutcome::Released);
             h.desktop->land_late_gsettings();
         }},
        {"ours landed before the start, then a restore", 1, true,
         [](CursorHome& h) { EXPECT_TRUE(cursor::restore_cursor_scheme(h.app, *h.services)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CursorHome h;
        h.desktop->unanswered_gsettings = true;
        const fs::path files[] = {h.store().file(), h.data() / cursor::kStateFileName};
        std::vector<std::string> at_write;
        h.desktop->before_write = [&] {
            for (const fs::path& file : files) at_write.push_back(common::read_file(file).value_or(""));
        };
        install(h);
        ASSERT_EQ(at_write.size(), 2u);
        for (std::size_t i = 0; i < at_write.size(); ++i)
            ASSERT_TRUE(common::write_file_replacing(files[i], at_write[i]));
        h.desktop->setting.x_resources = DesktopCursorValues{};
        h.desktop->land_late_gsettings(c.landed_before_start);
        start(h);
        EXPECT_EQ(cursor::load_cursor_state(h.app).active, c.active);
        if (c.active) {
            EXPECT_EQ(h.desktop->setting, (platform::DesktopCursorSetting{ours, ours}));
        } else {
            EXPECT_EQ(h.desktop->setting.gsettings, user);
            const auto kept = h.settings().earlier;
            ASSERT_TRUE(kept);
            EXPECT_EQ(kept->gsettings, user);
        }
        c.then(h);
        EXPECT_EQ(h.desktop->setting.gsettings, user);
        EXPECT_EQ(h.desktop->setting.x_resources, DesktopCursorValues{});
        EXPECT_FALSE(cursor::load_cursor_state(h.app).active);
        EXPECT_FALSE(cursor::kept_cursor_notice(h.app));
    }
}
