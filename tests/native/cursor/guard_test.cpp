// The cursor guard: its decisions after a change with a driven clock, each condition of one
// recheck, and the real thread putting the pack back after another program reset the desktop's
// cursor theme.
#include <atomic>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/files.hpp"
#include "cursor/guard.hpp"
#include "cursor/install.hpp"
#include "cursor/scheme.hpp"
#include "cursor/support.hpp"
#include "support/wait.hpp"

using namespace mizzlet;
using cursor::GuardTurn;
using cursor::RecheckOutcome;
using cursor_test::CursorHome;
using platform::DesktopCursorValues;
namespace fs = std::filesystem;

namespace {

constexpr char kOurs[] = "mizzlet-capybara_64px";

// An installed pack (arrow and hand), the guard's deadline passed.
void install(CursorHome& h, nlohmann::json states = nullptr) {
    auto payload = cursor::read_cursor_pack_payload(cursor_test::pack_json("capybara", 64, states));
    ASSERT_TRUE(payload) << payload.error();
    auto status = cursor::apply_cursor_pack_job(h.app, *h.services, *payload);
    ASSERT_TRUE(status) << status.error();
    h.services->suppress_until_ms = 0;
}

// What a settings panel does when the user resets the cursor theme, maybe picking a size.
void outside_reset(CursorHome& h, std::optional<std::int32_t> size) {
    h.desktop->change({DesktopCursorValues{std::nullopt, size}, DesktopCursorValues{std::nullopt, size}});
}

// The theme the X resources name.
std::string shown(CursorHome& h) {
    return h.desktop->read()->x_resources.value_or(DesktopCursorValues{}).theme.value_or("");
}

}  // namespace

TEST(CursorGuard, AfterAChangeItPausesThenRechecksUnlessSuppressed) {
    struct Case {
        const char* what;
        std::int64_t deadline_from_now;  // the suppression deadline, from the wake-up
        GuardTurn turn;
        bool reapplied;
    } cases[] = {
        {"own change just made", 1600, GuardTurn::Suppressed, false},
        {"deadline one ms after the pause", 221, GuardTurn::Suppressed, false},
        {"deadline reached by the pause", 220, GuardTurn::Rechecked, true},
        {"no deadline", -1'700'000'000'000, GuardTurn::Rechecked, true},
    };
    for (const Case& c : cases) {
        CursorHome h;
        install(h);
        outside_reset(h, 64);
        h.services->suppress_until_ms = static_cast<std::uint64_t>(h.now_ms + c.deadline_from_now);
        std::vector<std::int64_t> pauses;
        cursor::GuardDeps deps;
        deps.sleep = [&](std::chrono::milliseconds pause) {
            pauses.push_back(pause.count());
            h.now_ms += pause.count();
        };
        EXPECT_EQ(cursor::guard_after_change(h.app, *h.services, deps), c.turn) << c.what;
        EXPECT_EQ(pauses, std::vector<std::int64_t>{220}) << c.what;
        EXPECT_EQ(shown(h) == kOurs, c.reapplied) << c.what;
        if (c.reapplied) {
            EXPECT_EQ(h.services->suppress_until_ms, static_cast<std::uint64_t>(h.now_ms + 1600)) << c.what;
        }
    }
}

TEST(CursorGuard, RecheckReappliesOnlyAnInstalledPackWhoseThemeWasReset) {
    struct Case {
        const char* what;
        std::function<void(CursorHome&)> arrange;
        RecheckOutcome outcome;
        std::optional<std::uint32_t> size;  // the size shown after, and the state's sizePx
        const char* size_id;
        bool event;
    } cases[] = {
        {"nothing installed", [](CursorHome&) {}, RecheckOutcome::NotActive, std::nullopt, nullptr, false},
        {"theme still ours", [](CursorHome& h) { install(h); }, RecheckOutcome::ThemeInPlace, 64, "md", false},
        {"reset at the same size",
         [](CursorHome& h) {
             install(h);
             outside_reset(h, 64);
         },
         RecheckOutcome::Reapplied, 64, "md", false},
        {"reset at 96",
         [](CursorHome& h) {
             install(h);
             outside_reset(h, 96);
         },
         RecheckOutcome::Reapplied, 96, "custom", true},
        {"reset at 84",
         [](CursorHome& h) {
             install(h);
             outside_reset(h, 84);
         },
         RecheckOutcome::Reapplied, 84, "lg", true},
        {"reset at 200",
         [](CursorHome& h) {
             install(h);
             outside_reset(h, 200);
         },
         RecheckOutcome::Reapplied, 144, "custom", true},
        {"reset without a size",
         [](CursorHome& h) {
             install(h);
             outside_reset(h, std::nullopt);
         },
         RecheckOutcome::Reapplied, 64, "md", false},
        {"pack folder deleted by hand",
         [](CursorHome& h) {
             install(h);
             outside_reset(h, 64);
             fs::remove_all(h.data() / "cursors/capybara_64px");
         },
         RecheckOutcome::NoPackFolder, 64, "md", false},
        {"state names a folder outside",
         [](CursorHome& h) {
             install(h);
             outside_reset(h, 64);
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
            EXPECT_EQ(h.desktop->read()->x_resources->size, static_cast<std::int32_t>(*c.size)) << c.what;
            EXPECT_EQ(h.settings().theme, (platform::OurCursorTheme{theme, *c.size})) << c.what;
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
    using platform::DesktopCursorValues;
    const DesktopCursorValues ours{"mizzlet-capybara_64px", 64};
    struct Case {
        const char* what;
        std::optional<DesktopCursorValues> gsettings, x_resources;  // as another program left them
        bool shared_gsettings;
        RecheckOutcome outcome;
        std::uint32_t size;  // the state's sizePx after
        bool event;
    } cases[] = {
        {"ours in both", ours, ours, true, RecheckOutcome::ThemeInPlace, 64, false},
        {"reset to the default", DesktopCursorValues{}, ours, true, RecheckOutcome::Reapplied, 64, false},
        {"a system theme in the resources", ours, DesktopCursorValues{"Adwaita", 64}, true, RecheckOutcome::Reapplied,
         64, false},
        {"a theme that is nowhere", DesktopCursorValues{"Gone", std::nullopt}, ours, true, RecheckOutcome::Reapplied,
         64, false},
        {"a new size on our theme", DesktopCursorValues{ours.theme, 84}, ours, true, RecheckOutcome::Reapplied, 84,
         true},
        {"a new size beyond the range", ours, DesktopCursorValues{ours.theme, 200}, true, RecheckOutcome::Reapplied,
         144, true},
        {"a size below the range that limits to ours", ours, DesktopCursorValues{ours.theme, 24}, true,
         RecheckOutcome::Reapplied, 32, true},
        {"an older theme of ours", DesktopCursorValues{"mizzlet-usagi_48px", 48}, ours, true, RecheckOutcome::Reapplied,
         48, true},
        {"the user's own theme", DesktopCursorValues{"MyCursors", 48}, ours, true, RecheckOutcome::ThemeInPlace, 64,
         false},
        // GSettings in memory echoes only this process: the resources alone tell.
        {"unshared GSettings reset", DesktopCursorValues{}, ours, false, RecheckOutcome::ThemeInPlace, 64, false},
        {"no GSettings here", std::nullopt, DesktopCursorValues{}, true, RecheckOutcome::Reapplied, 64, false},
    };
    for (const Case& c : cases) {
        CursorHome h;
        fs::create_directories(h.home.path() / ".icons/MyCursors/cursors");
        install(h);
        h.desktop->shared = c.shared_gsettings;
        h.desktop->setting = {c.gsettings, c.x_resources};
        const auto events_before = h.app.emitted().size();
        EXPECT_EQ(cursor::recheck_cursor_pack(h.app, *h.services), c.outcome) << c.what;
        EXPECT_EQ(cursor::load_cursor_state(h.app).size_px, c.size) << c.what;
        EXPECT_EQ(h.app.emitted().size() - events_before, c.event ? 1u : 0u) << c.what;
        if (c.outcome == RecheckOutcome::Reapplied) {
            // Both parts name the pack again, at the size taken.
            const DesktopCursorValues back{ours.theme, static_cast<std::int32_t>(c.size)};
            if (c.gsettings) {
                EXPECT_EQ(h.desktop->setting.gsettings, back) << c.what;
            }
            EXPECT_EQ(h.desktop->setting.x_resources, back) << c.what;
            EXPECT_EQ(h.settings().theme, (platform::OurCursorTheme{*ours.theme, c.size})) << c.what;
        } else {
            EXPECT_EQ(h.desktop->setting.gsettings, c.gsettings) << c.what;
            EXPECT_EQ(h.desktop->setting.x_resources, c.x_resources) << c.what;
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
    outside_reset(h, 64);
    EXPECT_EQ(cursor::recheck_cursor_pack(h.app, *h.services), RecheckOutcome::Reapplied);
    EXPECT_EQ(shown(h), kOurs);
    // The text cursor comes from the user's earlier theme again.
    EXPECT_TRUE(fs::exists(cursors / "left_ptr"));
    EXPECT_TRUE(fs::exists(cursors / "hand2"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(cursors / "xterm")));
}

TEST(CursorGuard, ThreadPutsThePackBackAfterAnotherProgramResetTheTheme) {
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

    // A settings panel puts the desktop's default theme back at size 84.
    auto watch = h.desktop->watch();
    ASSERT_TRUE(watch);
    outside_reset(h, 84);
    // Bounded waits on the desktop's own changes until the pack's theme is back.
    test_support::wait_for([&] { return shown(h) == kOurs; }, std::chrono::seconds(5),
                           [&] { (void)(*watch)->wait(std::chrono::seconds(1)); });
    EXPECT_EQ(h.desktop->read()->x_resources, (DesktopCursorValues{kOurs, 84}));
    EXPECT_EQ(h.desktop->read()->gsettings, (DesktopCursorValues{kOurs, 84}));

    running = false;
    outside_reset(h, 84);  // wakes the thread to end
    guard.join();
    {
        std::lock_guard lock(pauses_mutex);
        ASSERT_FALSE(pauses.empty());
        EXPECT_EQ(pauses.front(), 220);
    }
    EXPECT_EQ(cursor::load_cursor_state(h.app).size_id, std::string("lg"));
    EXPECT_EQ(h.app.emitted().back().payload["sizePx"], 84);
}
