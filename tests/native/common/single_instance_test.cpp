// One desktop instance per session: the first claim holds the lock and answers from a thread of
// its own once it can hand a show on, a later one asks it to show itself and hands over, or gives
// up on a holder that neither answers nor lets go (or when it is told to end), taking its request
// back; a restarted process waits for its predecessor's lock. Holders that stop, die or hang are
// child processes.
#include "common/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <latch>
#include <thread>

#include <gtest/gtest.h>

#include "common/paths.hpp"
#include "common/unique_fd.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

using namespace mizzlet;
using common::Claim;
using common::ClaimOptions;
using common::HandedOver;
using common::Interrupted;
using common::PrimaryInstance;
using common::Unanswered;
using test_support::entry_names;
using test_support::exits_with;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::wait_for;
namespace fs = std::filesystem;

namespace {

std::unique_ptr<PrimaryInstance> primary(const fs::path& dir, const ClaimOptions& options = {}) {
    auto claimed = common::claim_instance(dir, options);
    EXPECT_TRUE(claimed) << (claimed ? "" : claimed.error());
    if (!claimed || !std::holds_alternative<std::unique_ptr<PrimaryInstance>>(*claimed)) return nullptr;
    return std::move(std::get<std::unique_ptr<PrimaryInstance>>(*claimed));
}

const char* outcome(const common::Result<Claim>& claimed) {
    if (!claimed) return "error";
    if (std::holds_alternative<HandedOver>(*claimed)) return "handed over";
    if (std::holds_alternative<Unanswered>(*claimed)) return "unanswered";
    if (std::holds_alternative<Interrupted>(*claimed)) return "interrupted";
    return "primary";
}

// Whether the file at the lock path is locked by someone, and somebody listens at the socket:
// what a later start finds of a running instance.
bool instance_found(const fs::path& dir) {
    common::UniqueFd lock(::open((dir / "instance.lock").c_str(), O_RDONLY | O_CLOEXEC));
    if (!lock || ::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, (dir / "instance.sock").c_str(), sizeof(address.sun_path) - 1);
    common::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    return ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// A clock that stands still until the test moves it, counting how often the claim looked.
struct DrivenClock {
    std::atomic<std::int64_t> ms{0};
    std::atomic<int> looks{0};
    common::ClockMs now() {
        return [this] {
            ++looks;
            return ms.load();
        };
    }
    // Lets the claim look a few more times: it is past its first try and waiting.
    bool claim_waits() {
        const int seen = looks.load();
        return wait_for([&] { return looks.load() >= seen + 3; });
    }
};

// A holder in a process of its own: it claims, says so, answers later starts, holds until told
// to end (the end of its command pipe), then releases and exits 0.
struct HolderProcess {
    pid_t pid = -1;
    int end = -1;

    explicit HolderProcess(const fs::path& dir) {
        int ready[2], command[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(command, O_CLOEXEC) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            ::close(command[1]);
            {
                auto claimed = common::claim_instance(dir);
                const bool held = claimed && std::holds_alternative<std::unique_ptr<PrimaryInstance>>(*claimed);
                if (held) std::get<std::unique_ptr<PrimaryInstance>>(*claimed)->on_show_request([] {});
                (void)!::write(ready[1], held ? "P" : "-", 1);
                char byte;
                while (::read(command[0], &byte, 1) > 0) {
                }
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(command[0]);
        end = command[1];
        char said = 0;
        if (::read(ready[0], &said, 1) != 1 || said != 'P') pid = -1;
        ::close(ready[0]);
    }
    // Stops it, and waits until all its threads are stopped: a thread not yet told might answer.
    bool stop() {
        int status = 0;
        return ::kill(pid, SIGSTOP) == 0 && ::waitpid(pid, &status, WUNTRACED) == pid && WIFSTOPPED(status);
    }
    // Ends it: 0 to let it release and exit, else the signal that kills it.
    int finish(int signal = 0) {
        if (pid <= 0) return -1;
        if (signal != 0) ::kill(pid, signal);
        ::kill(pid, SIGCONT);
        ::close(std::exchange(end, -1));
        int status = 0;
        ::waitpid(std::exchange(pid, -1), &status, 0);
        return status;
    }
    ~HolderProcess() {
        if (pid > 0) finish(SIGKILL);
    }
};

}  // namespace

TEST(SingleInstance, ALaterStartAsksTheRunningOneToShowItselfAndHandsOver) {
    TempDir tmp;
    const auto dir = tmp.path() / "run/com.osmir.mizzlet";
    auto first = primary(dir);
    ASSERT_TRUE(first);
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Asked before the running one can hand a show on (a start-up that has not reached its loop
    // yet), a start waits for its answer: "ok" promises the show.
    DrivenClock clock;
    auto early = std::async(std::launch::async, [&] { return common::claim_instance(dir, {.now = clock.now()}); });
    ASSERT_TRUE(clock.claim_waits());
    std::atomic<int> shown{0};
    first->on_show_request([&] { ++shown; });
    EXPECT_STREQ(outcome(early.get()), "handed over");
    EXPECT_TRUE(wait_for([&] { return shown.load() == 1; }));
    ASSERT_STREQ(outcome(common::claim_instance(dir)), "handed over");
    EXPECT_TRUE(wait_for([&] { return shown.load() == 2; }));

    // On its way out it answers no more: a start then waits for the lock and takes it.
    first->stop_answering();
    DrivenClock later;
    auto next = std::async(std::launch::async, [&] { return common::claim_instance(dir, {.now = later.now()}); });
    ASSERT_TRUE(later.claim_waits());
    first->release();
    auto taken = next.get();
    EXPECT_STREQ(outcome(taken), "primary");
    EXPECT_EQ(shown.load(), 2);
}

// A start that gave up before its answer came takes its request back (it shuts its reading side,
// as a claim does): the running one carries it out neither when it comes to it nor later.
TEST(SingleInstance, ARequestTakenBackIsNotCarriedOut) {
    TempDir tmp;
    auto first = primary(tmp.path());
    ASSERT_TRUE(first);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, (tmp.path() / "instance.sock").c_str(), sizeof(address.sun_path) - 1);
    common::UniqueFd gave_up(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(::connect(gave_up.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::send(gave_up.get(), "show\n", 5, MSG_NOSIGNAL), 5);
    ASSERT_EQ(::shutdown(gave_up.get(), SHUT_RD), 0);

    std::atomic<int> shown{0};
    first->on_show_request([&] { ++shown; });
    // Done with it once it has hung up.
    ASSERT_TRUE(wait_for([&] {
        pollfd hung{gave_up.get(), 0, 0};
        return ::poll(&hung, 1, 0) == 1 && (hung.revents & POLLHUP) != 0;
    }));
    EXPECT_EQ(shown.load(), 0);
    EXPECT_STREQ(outcome(common::claim_instance(tmp.path())), "handed over");
    EXPECT_TRUE(wait_for([&] { return shown.load() == 1; }));
}

// A start told to end (the entry's signal pipe turned readable) ends at once: while it waits for
// a holder that does not answer, and before it asks at all, even with the lock free.
TEST(SingleInstance, AStartToldToEndEndsAtOnce) {
    TempDir tmp;
    HolderProcess holder(tmp.path());
    ASSERT_GT(holder.pid, 0);
    ASSERT_TRUE(holder.stop());
    int told[2];
    ASSERT_EQ(::pipe2(told, O_CLOEXEC), 0);
    const common::UniqueFd read_end(told[0]), write_end(told[1]);
    DrivenClock clock;  // the limit never passes
    auto claim = std::async(std::launch::async, [&] {
        return common::claim_instance(tmp.path(), {.interrupt = told[0], .now = clock.now()});
    });
    ASSERT_TRUE(clock.claim_waits());
    ASSERT_EQ(::write(told[1], "q", 1), 1);
    EXPECT_STREQ(outcome(claim.get()), "interrupted");
    EXPECT_EQ(holder.finish(), 0);
    EXPECT_STREQ(outcome(common::claim_instance(tmp.path(), {.interrupt = told[0]})), "interrupted");
    EXPECT_EQ(entry_names(tmp.path()), std::vector<std::string>{});
}

// Without a runtime folder the instance lives in a deep home's data folder, whose socket path
// is longer than a socket address holds: it is reached all the same, never a second instance.
TEST(SingleInstance, AFolderTooDeepForASocketAddressHoldsTheInstanceToo) {
    TempDir tmp;
    const auto dir = tmp.path() / std::string(120, 'h') / ".local/share/com.osmir.mizzlet";
    ASSERT_GT((dir / "instance.sock").native().size(), sizeof(sockaddr_un::sun_path));
    auto first = primary(dir);
    ASSERT_TRUE(first);
    std::atomic<int> shown{0};
    first->on_show_request([&] { ++shown; });
    EXPECT_STREQ(outcome(common::claim_instance(dir)), "handed over");
    EXPECT_TRUE(wait_for([&] { return shown.load() == 1; }));
    EXPECT_EQ(entry_names(dir), (std::vector<std::string>{"instance.lock", "instance.sock"}));
    first->release();
    EXPECT_EQ(entry_names(dir), std::vector<std::string>{});
}

// Whatever the holder does while a start waits for it, the start ends as the only instance, as
// the one that handed over, or with nothing started; nothing is left behind.
TEST(SingleInstance, AStartWaitsForAHolderThatDoesNotAnswerYet) {
    enum class Then { Resumes, Ends, Dies, Hangs };
    struct Case {
        const char* name;
        bool stopped;    // the holder is stopped (a slow start, a loaded machine)
        bool restarted;  // the start replaces the holder (a restart names it)
        Then then;       // what the holder does once the start waits
        const char* expected;
    } cases[] = {
        {"stopped, resumes", true, false, Then::Resumes, "handed over"},
        {"stopped, never resumes", true, false, Then::Hangs, "unanswered"},
        {"stopped, killed", true, false, Then::Dies, "primary"},
        {"restart, predecessor ends", false, true, Then::Ends, "primary"},
        {"restart, predecessor killed", false, true, Then::Dies, "primary"},
        {"restart, predecessor never ends", false, true, Then::Hangs, "unanswered"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        HolderProcess holder(tmp.path());
        ASSERT_GT(holder.pid, 0);
        if (c.stopped) {
            ASSERT_TRUE(holder.stop());
        }
        DrivenClock clock;
        ClaimOptions options{.limit = common::kRestartLimit, .now = clock.now()};
        if (c.restarted) options.predecessor = holder.pid;
        auto claim = std::async(std::launch::async, [&] { return common::claim_instance(tmp.path(), options); });
        ASSERT_TRUE(clock.claim_waits());
        switch (c.then) {
            case Then::Resumes: ::kill(holder.pid, SIGCONT); break;
            case Then::Ends: holder.finish(); break;
            case Then::Dies: holder.finish(SIGKILL); break;
            case Then::Hangs: clock.ms = common::kRestartLimit.count() * 1000; break;
        }
        auto claimed = claim.get();
        EXPECT_STREQ(outcome(claimed), c.expected) << (claimed ? "" : claimed.error());
        // A start that gives up leaves the holder as it was.
        if (c.then == Then::Hangs) {
            EXPECT_TRUE(instance_found(tmp.path()));
        }
        claimed = {};
        holder.finish();
        EXPECT_EQ(entry_names(tmp.path()), std::vector<std::string>{});
    }
}

// A restarted process hands over to an instance that is not the one it replaces: a start
// that came between took the lock.
TEST(SingleInstance, ARestartHandsOverToAnInstanceItDoesNotReplace) {
    TempDir tmp;
    HolderProcess holder(tmp.path());
    ASSERT_GT(holder.pid, 0);
    EXPECT_STREQ(outcome(common::claim_instance(tmp.path(), {.predecessor = holder.pid + 1})), "handed over");
    EXPECT_EQ(holder.finish(), 0);
    EXPECT_EQ(entry_names(tmp.path()), std::vector<std::string>{});
}

// Starts at the same moment: exactly one becomes the instance, every other hands over to it.
TEST(SingleInstance, StartsAtTheSameMomentMakeOneInstance) {
    constexpr int kRounds = 12;
    constexpr int kStarts = 5;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        TempDir tmp;
        int go[2], said[2], end[2];
        ASSERT_EQ(::pipe2(go, O_CLOEXEC) | ::pipe2(said, O_CLOEXEC) | ::pipe2(end, O_CLOEXEC), 0);
        std::vector<pid_t> starts;
        for (int i = 0; i < kStarts; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::close(go[1]);
                ::close(end[1]);
                char byte;
                (void)!::read(go[0], &byte, 1);  // all at once, when the parent closes it
                auto claimed = common::claim_instance(tmp.path());
                (void)!::write(said[1], outcome(claimed), 1);  // 'p', 'h', 'u' or 'e'
                if (claimed && std::holds_alternative<std::unique_ptr<PrimaryInstance>>(*claimed)) {
                    std::get<std::unique_ptr<PrimaryInstance>>(*claimed)->on_show_request([] {});
                    while (::read(end[0], &byte, 1) > 0) {
                    }
                }
                claimed = {};
                ::_exit(0);
            }
            starts.push_back(pid);
        }
        ::close(go[0]);
        ::close(said[1]);
        ::close(end[0]);
        ::close(go[1]);
        std::string outcomes;
        char c;
        while (outcomes.size() < kStarts && ::read(said[0], &c, 1) == 1) outcomes += c;
        std::sort(outcomes.begin(), outcomes.end());
        EXPECT_EQ(outcomes, "hhhhp");
        ::close(end[1]);
        ::close(said[0]);
        for (pid_t pid : starts) EXPECT_TRUE(exits_with(pid, 0));
        EXPECT_EQ(entry_names(tmp.path()), std::vector<std::string>{});
    }
}

// The lock file or the socket removed or replaced under a running instance: it makes them its
// own again, so the next start still finds it, and letting go removes what it made.
TEST(SingleInstance, TheFilesRemovedOrReplacedComeBack) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;
    } cases[] = {
        {"lock file removed", [](const fs::path& d) { fs::remove(d / "instance.lock"); }},
        {"socket removed", [](const fs::path& d) { fs::remove(d / "instance.sock"); }},
        {"both removed",
         [](const fs::path& d) {
             fs::remove(d / "instance.sock");
             fs::remove(d / "instance.lock");
         }},
        // The holder may put its files back while the folder is being removed, as under rm -rf.
        {"folder removed",
         [](const fs::path& d) {
             ASSERT_TRUE(wait_for([&] {
                 std::error_code ec;
                 fs::remove_all(d, ec);
                 return !ec;
             }));
         }},
        {"lock file replaced",
         [](const fs::path& d) {
             common::UniqueFd(::open((d / "new").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
             fs::rename(d / "new", d / "instance.lock");
         }},
        {"socket replaced by a file",
         [](const fs::path& d) {
             common::UniqueFd(::open((d / "new").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
             fs::rename(d / "new", d / "instance.sock");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const auto dir = tmp.path() / "instance";
        auto first = primary(dir);
        ASSERT_TRUE(first);
        std::atomic<int> shown{0};
        first->on_show_request([&] { ++shown; });
        c.change(dir);
        ASSERT_TRUE(wait_for([&] { return instance_found(dir); }));
        auto later = common::claim_instance(dir);
        EXPECT_STREQ(outcome(later), "handed over") << (later ? "" : later.error());
        EXPECT_TRUE(wait_for([&] { return shown.load() == 1; }));
        first->release();
        EXPECT_EQ(entry_names(dir), std::vector<std::string>{});
    }
}

// Letting go removes the two files only while they are still this instance's.
TEST(SingleInstance, LettingGoRemovesOnlyItsOwnFiles) {
    TempDir tmp;
    auto first = primary(tmp.path());
    ASSERT_TRUE(first);
    EXPECT_EQ(entry_names(tmp.path()), (std::vector<std::string>{"instance.lock", "instance.sock"}));
    first->stop_answering();  // no repair from here on
    for (const char* name : {"instance.lock", "instance.sock"}) {
        const auto other = tmp.path() / "other";
        common::UniqueFd(::open(other.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        fs::rename(other, tmp.path() / name);
    }
    first->release();
    EXPECT_EQ(entry_names(tmp.path()), (std::vector<std::string>{"instance.lock", "instance.sock"}));
    first.reset();  // a second release finds nothing of its own
    EXPECT_EQ(entry_names(tmp.path()), (std::vector<std::string>{"instance.lock", "instance.sock"}));
    // The leftovers of somebody gone are no obstacle: the next one takes them over.
    auto next = primary(tmp.path());
    ASSERT_TRUE(next);
    next->release();
    EXPECT_EQ(entry_names(tmp.path()), std::vector<std::string>{});
}

// Quits come from several threads at once (the tray, a signal, an update's restart): every
// caller returns, and the answering thread is joined once. A caller that hangs fails the wait;
// its instance is left alone then, as letting go of it would hang too.
TEST(SingleInstance, StoppingFromManyThreadsAtOnceEndsEveryCaller) {
    constexpr int kRounds = 20;
    constexpr int kCallers = 4;
    TempDir tmp;
    for (int round = 0; round < kRounds; ++round) {
        auto held = primary(tmp.path());
        ASSERT_TRUE(held);
        auto together = std::make_shared<std::latch>(kCallers);
        auto returned = std::make_shared<std::atomic<int>>(0);
        for (int i = 0; i < kCallers; ++i)
            std::thread([instance = held.get(), together, returned] {
                together->arrive_and_wait();
                instance->stop_answering();
                ++*returned;
            }).detach();
        if (!wait_for([&] { return returned->load() == kCallers; })) {
            (void)held.release();
            FAIL() << "round " << round << ": " << kCallers - returned->load() << " of " << kCallers
                   << " callers still stopping";
        }
        EXPECT_EQ(entry_names(tmp.path()), std::vector<std::string>{"instance.lock"});
        held->release();
    }
}

TEST(SingleInstance, TheFolderIsTheRuntimeFolderElseTheDataFolder) {
    ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/7");
    EXPECT_EQ(common::instance_dir(), "/run/user/7/com.osmir.mizzlet");
    ScopedEnv relative("XDG_RUNTIME_DIR", "run");
    ScopedEnv data("XDG_DATA_HOME", "/d");
    EXPECT_EQ(common::instance_dir(), "/d/com.osmir.mizzlet");
}
