// One desktop instance per session: the first claim holds the lock and listens, a later one asks
// it to show itself and hands over; a restarted process waits for its predecessor's lock.
#include "app/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "common/paths.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

using namespace mizzlet;
using app::HandedOver;
using app::PrimaryInstance;
using test_support::ScopedEnv;
using test_support::TempDir;

namespace {

std::unique_ptr<PrimaryInstance> primary(const std::filesystem::path& dir) {
    auto claimed = app::claim_instance(dir);
    EXPECT_TRUE(claimed) << (claimed ? "" : claimed.error());
    if (!claimed || !std::holds_alternative<std::unique_ptr<PrimaryInstance>>(*claimed)) return nullptr;
    return std::move(std::get<std::unique_ptr<PrimaryInstance>>(*claimed));
}

// How many descriptors of this process have the file at `path` open.
int descriptors_of(const std::filesystem::path& path) {
    int count = 0;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code link_ec;
        if (std::filesystem::read_symlink(fd.path(), link_ec) == path) ++count;
    }
    return count;
}

}  // namespace

TEST(SingleInstance, ALaterStartAsksTheRunningOneToShowItselfAndHandsOver) {
    TempDir tmp;
    const auto dir = tmp.path() / "run/com.osmir.mizzlet";
    auto first = primary(dir);
    ASSERT_TRUE(first);
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The running one answers from its loop; here a thread stands in for it.
    std::promise<bool> shown;
    std::thread loop([&] {
        pollfd ready{first->listener_fd(), POLLIN, 0};
        shown.set_value(::poll(&ready, 1, 10000) == 1 && first->answer_one());
    });
    auto second = app::claim_instance(dir);
    loop.join();
    ASSERT_TRUE(second) << second.error();
    EXPECT_TRUE(std::holds_alternative<HandedOver>(*second));
    EXPECT_TRUE(shown.get_future().get());

    // Nobody answering (a hung instance) is an error: the caller decides.
    auto unanswered = app::claim_instance(dir);
    ASSERT_FALSE(unanswered);
    EXPECT_EQ(unanswered.error(), "the running instance did not answer");

    // Gone, the lock is free for the next one, whose socket replaces the leftover.
    first.reset();
    EXPECT_TRUE(primary(dir));
}

TEST(SingleInstance, ARestartedProcessWaitsForItsPredecessorToLetGo) {
    TempDir tmp;
    auto first = primary(tmp.path());
    ASSERT_TRUE(first);
    auto next_claim =
        std::async(std::launch::async, [&] { return app::claim_instance(tmp.path(), std::chrono::seconds(10)); });
    // Let go only once the waiting one holds the lock file open, as a restarted process does.
    while (descriptors_of(tmp.path() / "instance.lock") < 2) std::this_thread::yield();
    first->release();
    auto next = next_claim.get();
    ASSERT_TRUE(next) << next.error();
    EXPECT_TRUE(std::holds_alternative<std::unique_ptr<PrimaryInstance>>(*next));
    // The waiting one had opened the file its predecessor removed: its lock must be on the file
    // at the path, or a third start would become primary beside it.
    const int third = ::open((tmp.path() / "instance.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(third, 0);
    EXPECT_NE(::flock(third, LOCK_EX | LOCK_NB), 0);
    ::close(third);
}

TEST(SingleInstance, LettingGoLeavesNothingInTheFolder) {
    TempDir tmp;
    auto first = primary(tmp.path());
    ASSERT_TRUE(first);
    EXPECT_TRUE(std::filesystem::exists(tmp.path() / "instance.lock"));
    EXPECT_TRUE(std::filesystem::exists(tmp.path() / "instance.sock"));
    first->release();
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
    first.reset();  // a second release finds nothing to do
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
    EXPECT_TRUE(primary(tmp.path()));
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
        ASSERT_TRUE(std::filesystem::is_directory(folder)) << c.name;
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{}) << c.name;
    }
}

TEST(SingleInstance, TheFolderIsTheRuntimeFolderElseTheDataFolder) {
    ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/7");
    EXPECT_EQ(common::instance_dir(), "/run/user/7/com.osmir.mizzlet");
    ScopedEnv relative("XDG_RUNTIME_DIR", "run");
    ScopedEnv data("XDG_DATA_HOME", "/d");
    EXPECT_EQ(common::instance_dir(), "/d/com.osmir.mizzlet");
}
