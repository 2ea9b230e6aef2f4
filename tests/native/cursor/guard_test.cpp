// The cursor guard: its decisions after a wait with a driven clock, each condition of one
// recheck, and the real thread putting the pack back after an outside reset of the arrow.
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
using platform::RegValue;
namespace fs = std::filesystem;

namespace {

constexpr char kWindowsArrow[] = "C:\\Windows\\Cursors\\aero_arrow.cur";

// An installed pack (arrow and hand), the guard's deadline passed.
void install(CursorHome& h, nlohmann::json states = nullptr) {
    auto payload = cursor::read_cursor_pack_payload(cursor_test::pack_json("capybara", 64, states));
    ASSERT_TRUE(payload) << payload.error();
    auto status = cursor::apply_cursor_pack_job(h.app, *h.services, *payload);
    ASSERT_TRUE(status) << status.error();
    h.services->suppress_until_ms = 0;
}

// What Windows does when the user picks a new size in the system settings.
void outside_reset(CursorHome& h, std::optional<std::uint32_t> base_size) {
    auto key = h.registry().open(platform::kCursorsKey, platform::RegAccess::Write);
    ASSERT_TRUE(h.registry().set(*key, "Arrow", RegValue::expand_sz(kWindowsArrow)));
    if (base_size) { ASSERT_TRUE(h.registry().set(*key, "CursorBaseSize", RegValue::dword_value(*base_size))); }
    else ASSERT_TRUE(h.registry().remove(*key, "CursorBaseSize"));
}

std::string arrow(CursorHome& h) { return h.value(platform::kCursorsKey, "Arrow").value_or(RegValue{}).text; }

}  // namespace

TEST(CursorGuard, AfterAWaitItPausesThenRechecksUnlessSuppressed) {
    struct Case {
        const char* what;
        bool wait_failed;
        std::int64_t deadline_from_now;  // the suppression deadline, from the wake-up
        GuardTurn turn;
        std::vector<std::int64_t> pauses;
        bool reapplied;
    } cases[] = {
        {"failed wait", true, -1, GuardTurn::Retried, {5000}, false},
        {"own write just made", false, 1600, GuardTurn::Suppressed, {220}, false},
        {"deadline one ms after the pause", false, 221, GuardTurn::Suppressed, {220}, false},
        {"deadline reached by the pause", false, 220, GuardTurn::Rechecked, {220}, true},
        {"no deadline", false, -1'700'000'000'000, GuardTurn::Rechecked, {220}, true},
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
        const common::Result<bool> waited =
            c.wait_failed ? common::Result<bool>(std::unexpected(std::string("gone"))) : common::Result<bool>(true);
        EXPECT_EQ(cursor::guard_after_wait(h.app, *h.services, waited, deps), c.turn) << c.what;
        EXPECT_EQ(pauses, c.pauses) << c.what;
        EXPECT_EQ(arrow(h) != kWindowsArrow, c.reapplied) << c.what;
        if (c.reapplied) { EXPECT_EQ(h.services->suppress_until_ms, static_cast<std::uint64_t>(h.now_ms + 1600)) << c.what; }
    }
}

TEST(CursorGuard, RecheckReappliesOnlyAnInstalledPackWhoseArrowWasReset) {
    struct Case {
        const char* what;
        std::function<void(CursorHome&)> arrange;
        RecheckOutcome outcome;
        std::optional<std::uint32_t> size;  // CursorBaseSize after, and the state's sizePx
        const char* size_id;
        bool event;
    } cases[] = {
        {"nothing installed", [](CursorHome&) {}, RecheckOutcome::NotActive, std::nullopt, nullptr, false},
        {"arrow still ours", [](CursorHome& h) { install(h); }, RecheckOutcome::ArrowInPlace, 64, "md", false},
        {"reset at the same size", [](CursorHome& h) { install(h); outside_reset(h, 64); }, RecheckOutcome::Reapplied, 64, "md", false},
        {"reset at 96", [](CursorHome& h) { install(h); outside_reset(h, 96); }, RecheckOutcome::Reapplied, 96, "custom", true},
        {"reset at 84", [](CursorHome& h) { install(h); outside_reset(h, 84); }, RecheckOutcome::Reapplied, 84, "lg", true},
        {"reset at 200", [](CursorHome& h) { install(h); outside_reset(h, 200); }, RecheckOutcome::Reapplied, 144, "custom", true},
        {"reset without a size", [](CursorHome& h) { install(h); outside_reset(h, std::nullopt); }, RecheckOutcome::Reapplied, 64, "md", false},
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
        if (c.size_id) { EXPECT_EQ(state.size_id, std::string(c.size_id)) << c.what; }
        if (c.outcome == RecheckOutcome::Reapplied) {
            EXPECT_TRUE(arrow(h).ends_with("/normal.ani")) << c.what;
            EXPECT_EQ(arrow(h).find("evil"), std::string::npos) << c.what;
            EXPECT_EQ(h.value(platform::kCursorsKey, "CursorBaseSize"), RegValue::dword_value(*c.size)) << c.what;
            EXPECT_EQ(h.value(platform::kCursorsKey, "")->text, "Mizzlet 水豚噜噜") << c.what;
        }
        if (c.outcome == RecheckOutcome::NotActive) { EXPECT_FALSE(fs::exists(h.registry().file())) << c.what; }
        if (c.outcome == RecheckOutcome::NoPackFolder) { EXPECT_EQ(arrow(h), kWindowsArrow) << c.what; }
        const auto events = h.app.emitted();
        EXPECT_EQ(events.size() - events_before, c.event ? 1u : 0u) << c.what;
        if (c.event) { EXPECT_EQ(events.back().payload["sizePx"], *c.size) << c.what; }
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
        {"ours in both", ours, ours, true, RecheckOutcome::ArrowInPlace, 64, false},
        {"reset to the default", DesktopCursorValues{}, ours, true, RecheckOutcome::Reapplied, 64, false},
        {"a system theme in the resources", ours, DesktopCursorValues{"Adwaita", 64}, true, RecheckOutcome::Reapplied, 64, false},
        {"a theme that is nowhere", DesktopCursorValues{"Gone", std::nullopt}, ours, true, RecheckOutcome::Reapplied, 64, false},
        {"a new size on our theme", DesktopCursorValues{ours.theme, 84}, ours, true, RecheckOutcome::Reapplied, 84, true},
        {"a new size beyond the range", ours, DesktopCursorValues{ours.theme, 200}, true, RecheckOutcome::Reapplied, 144, true},
        {"a size below the range that limits to ours", ours, DesktopCursorValues{ours.theme, 24}, true, RecheckOutcome::Reapplied, 32, true},
        {"the user's own theme", DesktopCursorValues{"MyCursors", 48}, ours, true, RecheckOutcome::ArrowInPlace, 64, false},
        // GSettings in memory echoes only this process: the resources alone tell.
        {"unshared GSettings reset", DesktopCursorValues{}, ours, false, RecheckOutcome::ArrowInPlace, 64, false},
        {"no GSettings here", std::nullopt, DesktopCursorValues{}, true, RecheckOutcome::Reapplied, 64, false},
    };
    for (const Case& c : cases) {
        CursorHome h;
        fs::create_directories(h.home.path() / ".icons/MyCursors/cursors");
        install(h);
        h.desktop->shared = c.shared_gsettings;
        h.desktop->setting = {c.gsettings, c.x_resources};
        const auto events_before = h.app.emitted().size();
        EXPECT_EQ(cursor::recheck_cursor_pack_on_desktop(h.app, *h.services), c.outcome) << c.what;
        EXPECT_EQ(cursor::load_cursor_state(h.app).size_px, c.size) << c.what;
        EXPECT_EQ(h.app.emitted().size() - events_before, c.event ? 1u : 0u) << c.what;
        if (c.outcome == RecheckOutcome::Reapplied) {
            // Both parts name the pack again, at the size taken.
            const DesktopCursorValues back{ours.theme, static_cast<std::int32_t>(c.size)};
            if (c.gsettings) {
                EXPECT_EQ(h.desktop->setting.gsettings, back) << c.what;
            }
            EXPECT_EQ(h.desktop->setting.x_resources, back) << c.what;
            EXPECT_EQ(h.value(platform::kCursorsKey, "CursorBaseSize"), RegValue::dword_value(c.size)) << c.what;
        } else {
            EXPECT_EQ(h.desktop->setting.gsettings, c.gsettings) << c.what;
            EXPECT_EQ(h.desktop->setting.x_resources, c.x_resources) << c.what;
        }
    }
    CursorHome idle;
    idle.desktop->setting = {DesktopCursorValues{}, DesktopCursorValues{}};
    EXPECT_EQ(cursor::recheck_cursor_pack_on_desktop(idle.app, *idle.services), RecheckOutcome::NotActive);
    EXPECT_EQ(idle.desktop->setting.x_resources, DesktopCursorValues{});
}

TEST(CursorGuard, PackLackingRoleFilesWritesOnlyTheRolesItHas) {
    CursorHome h;
    install(h, {cursor_test::state_json("normal", "Arrow", 1), cursor_test::state_json("link", "Hand", 1),
                cursor_test::state_json("text", "IBeam", 1)});
    fs::remove(h.data() / "cursors/capybara_64px/text.ani");
    auto key = h.registry().open(platform::kCursorsKey, platform::RegAccess::Write);
    ASSERT_TRUE(h.registry().set(*key, "IBeam", RegValue::expand_sz("C:\\Windows\\Cursors\\beam_r.cur")));
    outside_reset(h, 64);
    EXPECT_EQ(cursor::recheck_cursor_pack(h.app, *h.services), RecheckOutcome::Reapplied);
    EXPECT_EQ(h.value(platform::kCursorsKey, "IBeam")->text, "C:\\Windows\\Cursors\\beam_r.cur");
    const std::string schemes = h.registry().values(platform::kCursorSchemesKey).at("Mizzlet 水豚噜噜").text;
    EXPECT_EQ(std::count(schemes.begin(), schemes.end(), ','), 16);
    EXPECT_EQ(schemes.find("text.ani"), std::string::npos);
}

TEST(CursorGuard, ThreadPutsThePackBackAfterAnOutsideWriteOfTheStore) {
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

    // Another program rewrites the store: the arrow back to Windows' own at size 84.
    auto watch = h.registry().watch(*h.registry().open(platform::kCursorsKey, platform::RegAccess::Read));
    ASSERT_TRUE(watch);
    auto text = common::read_file(h.registry().file()).value();
    auto values = nlohmann::json::parse(text);
    values[platform::kCursorsKey]["Arrow"]["data"] = kWindowsArrow;
    values[platform::kCursorsKey]["CursorBaseSize"]["data"] = 84;
    ASSERT_TRUE(common::write_file_replacing(h.registry().file(), values.dump(2)));

    // Bounded waits on the store's own changes until the pack's arrow is back.
    test_support::wait_for([&] { return arrow(h).ends_with("capybara_64px/normal.ani"); }, std::chrono::seconds(5),
                           [&] { (void)(*watch)->wait(std::chrono::seconds(1)); });
    EXPECT_TRUE(arrow(h).ends_with("capybara_64px/normal.ani")) << arrow(h);
    EXPECT_EQ(h.value(platform::kCursorsKey, "CursorBaseSize"), RegValue::dword_value(84));

    running = false;
    auto key = h.registry().open(platform::kCursorsKey, platform::RegAccess::Write);
    ASSERT_TRUE(h.registry().set(*key, "Help", RegValue::sz("wake")));
    guard.join();
    {
        std::lock_guard lock(pauses_mutex);
        ASSERT_FALSE(pauses.empty());
        EXPECT_EQ(pauses.front(), 220);
    }
    EXPECT_EQ(cursor::load_cursor_state(h.app).size_id, std::string("lg"));
    EXPECT_EQ(h.app.emitted().back().payload["sizePx"], 84);
}
