// One desktop instance per session: the first claim holds the lock and listens, a later one asks
// it to show itself and hands over; a restarted process waits for its predecessor's lock.
#include "app/single_instance.hpp"

#include <poll.h>
#include <sys/stat.h>

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "common/paths.hpp"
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
    first->release();
    auto next = next_claim.get();
    ASSERT_TRUE(next) << next.error();
    EXPECT_TRUE(std::holds_alternative<std::unique_ptr<PrimaryInstance>>(*next));
}

TEST(SingleInstance, TheFolderIsTheRuntimeFolderElseTheDataFolder) {
    ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/7");
    EXPECT_EQ(common::instance_dir(), "/run/user/7/com.osmir.mizzlet");
    ScopedEnv relative("XDG_RUNTIME_DIR", "run");
    ScopedEnv data("XDG_DATA_HOME", "/d");
    EXPECT_EQ(common::instance_dir(), "/d/com.osmir.mizzlet");
}
