// A process killed in the middle of saving leaves a store that loads: the old one or the new
// one, never a torn one.
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ai_quota/store.hpp"
#include "temp_home.hpp"

using namespace mizzlet;
using namespace mizzlet::ai_quota;

namespace {

// The save loop as a child process; its reports come through a pipe.
class SaveLoop {
public:
    SaveLoop() {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::execl(QUOTA_HELPER, QUOTA_HELPER, "save-loop", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        reports_ = out[0];
    }
    ~SaveLoop() {
        if (pid_ > 0) kill();
        if (reports_ >= 0) ::close(reports_);
    }

    // Blocks until the helper reports a finished save; -1 when it ended instead.
    long next_report() {
        std::string line;
        char c;
        while (::read(reports_, &c, 1) == 1) {
            if (c == '\n') return std::stol(line);
            line += c;
        }
        return -1;
    }

    void kill() {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int reports_ = -1;
};

}  // namespace

TEST(QuotaStoreKill, KilledSavesNeverTearTheStore) {
    test_support::QuotaHome home;
    long reported = -1;  // the last save a helper reported finished
    for (int round = 0; round < 24; ++round) {
        {
            SaveLoop loop;
            // Let it finish a few saves, then kill it while it works on the next ones.
            for (int i = 0; i <= round % 6; ++i) {
                long n = loop.next_report();
                ASSERT_GE(n, 0) << "the helper stopped in round " << round;
                EXPECT_EQ(n, reported + 1);
                reported = n;
            }
            loop.kill();
        }
        auto lock = lock_quota_store(home.path());
        ASSERT_TRUE(lock.has_value());
        auto store = load_quota_store(home.path());
        ASSERT_TRUE(store.has_value()) << "round " << round << ": " << store.error();
        // Every reported save is there (the helper may have finished more before the kill
        // landed), and the items are whole and in order.
        ASSERT_GE(store->items.size(), std::size_t(reported + 1));
        for (std::size_t i = 0; i < store->items.size(); ++i) {
            EXPECT_EQ(store->items[i].id, "item-" + std::to_string(i));
            EXPECT_EQ(store->items[i].note.size(), i % 700);
        }
        reported = static_cast<long>(store->items.size()) - 1;
    }
    // What the killed savers left behind goes with the next save; the store and its lock remain.
    auto lock = lock_quota_store(home.path());
    ASSERT_TRUE(lock.has_value());
    auto store = load_quota_store(home.path());
    ASSERT_TRUE(store.has_value());
    ASSERT_TRUE(save_quota_store(home.path(), *store).has_value());
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(home.store().parent_path()))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"ai-quotas.json", "ai-quotas.lock"}));
}
