// The program and its instance: a quit answers later starts no more, the watchdog's _exit leaves
// no instance file behind, and a start that cannot open its display leaves nothing either.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/quit.hpp"
#include "app/setup.hpp"
#include "common/single_instance.hpp"
#include "support/fake_app.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

using namespace mizzlet;
using common::PrimaryInstance;
using test_support::entry_names;
using test_support::exits_with;
using test_support::TempDir;
namespace fs = std::filesystem;

namespace {

// In a child process: claims the instance in `dir`, answering later starts, and hands it to
// `then`; ends with 1 when it is not the primary instance.
template <typename Then>
pid_t holding_child(const fs::path& dir, Then then) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    auto claimed = common::claim_instance(dir);
    if (!claimed || !std::holds_alternative<std::unique_ptr<PrimaryInstance>>(*claimed)) ::_exit(1);
    PrimaryInstance& instance = *std::get<std::unique_ptr<PrimaryInstance>>(*claimed);
    instance.release_at_exit();
    instance.on_show_request([] {});
    then(instance);
    for (;;) ::pause();  // a loop that never ends: only the watchdog ends the process
}

}  // namespace

// A quit answers later starts no more before the loop is asked to end, which drops what is queued
// behind it: a start then waits for the lock (the watchdog lets go of it) instead of being told
// that the quitting program shows itself.
TEST(SingleInstance, AQuitAnswersLaterStartsNoMore) {
    TempDir tmp;
    int quitting[2];
    ASSERT_EQ(::pipe2(quitting, O_CLOEXEC), 0);
    const pid_t pid = holding_child(tmp.path(), [&](PrimaryInstance& instance) {
        test_support::FakeApp app;
        app::manage_app_states(app, app::quit_watchdog_for(&instance));
        app::request_quit(app);
        (void)!::write(quitting[1], "q", 1);
    });
    ::close(quitting[1]);
    char byte = 0;
    ASSERT_EQ(::read(quitting[0], &byte, 1), 1);
    ::close(quitting[0]);
    auto later = common::claim_instance(tmp.path());
    ASSERT_TRUE(later) << later.error();
    EXPECT_TRUE(std::holds_alternative<std::unique_ptr<PrimaryInstance>>(*later))
        << "handed over to a quitting program";
    EXPECT_TRUE(exits_with(pid, 0));
}

// The quit watchdog ends a process that does not end by itself with _exit, which runs no exit
// handler: the files go all the same.
TEST(SingleInstance, TheQuitWatchdogLeavesNothingBehind) {
    TempDir tmp;
    const pid_t pid = holding_child(tmp.path(), [](PrimaryInstance& instance) { app::start_exit_watchdog(&instance); });
    EXPECT_TRUE(exits_with(pid, 0));
    EXPECT_EQ(entry_names(tmp.path()), std::vector<std::string>{});
}

// A start that cannot open its display ends with code 101 and takes its lock file and socket
// with it, wherever the instance folder is.
TEST(SingleInstance, AStartWithoutADisplayLeavesNothingBehind) {
    struct Case {
        const char* name;
        bool runtime_dir;
        const char* folder;  // the instance folder, in the temporary home
    } cases[] = {
        {"the runtime folder", true, "run/com.osmir.mizzlet"},
        {"the data folder", false, "data/com.osmir.mizzlet"},
    };
    for (const auto& c : cases) {
        TempDir home;
        const std::string root = home.path().string();
        auto r = test_support::run_process(
            {MIZZLET_BIN}, "", false,
            {"DISPLAY=", "WAYLAND_DISPLAY=", "HOME=" + root, "XDG_DATA_HOME=" + root + "/data",
             "XDG_CONFIG_HOME=" + root + "/config", "XDG_CACHE_HOME=" + root + "/cache",
             "XDG_RUNTIME_DIR=" + (c.runtime_dir ? root + "/run" : std::string())});
        EXPECT_EQ(r.exit_code, 101) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find("cannot open display"), std::string::npos) << c.name << ": " << r.err;
        // The folder was used (made by the claim), and nothing is left in it.
        const auto folder = home.path() / c.folder;
        ASSERT_TRUE(fs::is_directory(folder)) << c.name;
        EXPECT_EQ(entry_names(folder), std::vector<std::string>{}) << c.name;
    }
}
