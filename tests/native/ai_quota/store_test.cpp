// The store file and its lock, with real files in a temporary home folder.
#include <atomic>
#include <fstream>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ai_quota/commands.hpp"
#include "ai_quota/record_json.hpp"
#include "ai_quota/store.hpp"
#include "common/files.hpp"
#include "support/blocking.hpp"
#include "temp_home.hpp"

using namespace mizzlet;
using namespace mizzlet::ai_quota;
using namespace std::chrono_literals;
using test_support::QuotaHome;
namespace fs = std::filesystem;

namespace {

void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string read(const fs::path& path) { return common::read_file(path).value_or("<missing>"); }

std::vector<std::string> folder_entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::expected<QuotaStore, std::string> locked_load(const fs::path& home, const common::LockWait& wait = {}) {
    auto lock = lock_quota_store(home, wait);
    if (!lock) return std::unexpected(lock.error());
    return load_quota_store(home);
}

mode_t mode_of(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

const char* kLegacyStore = R"({
  "version": 3,
  "widget": {"theme": "Obsidian", "opacity": 20},
  "items": [
    {"id": "manual-1", "source": "manual", "remaining_pct": 40},
    {"id": "est", "source": "local-est"},
    {"id": "cursor", "source": "manual", "remaining_pct": 64.005, "note": "旧卡：点击右侧编辑可填账单日剩余天数。"},
    {"id": "obs", "source": "local-obs", "data_origin": "local-jsonl", "reset_card": {"enabled": true}},
    {"id": "mag", "source": "local-obs", "data_origin": "magpie", "reset_card": {"enabled": true}},
    {"id": "kiro::7", "source": "manual", "data_origin": "magpie"}
  ]
})";

}  // namespace

TEST(QuotaStoreFile, FirstLoadCreatesTheFoldersTheLockAndTheNewStore) {
    QuotaHome home;
    ASSERT_FALSE(fs::exists(home.path() / ".config"));
    auto lock = lock_quota_store(home.path());
    ASSERT_TRUE(lock.has_value()) << lock.error();
    ASSERT_TRUE(fs::exists(home.lock()));
    EXPECT_EQ(fs::file_size(home.lock()), 0u);
    auto store = load_quota_store(home.path());
    ASSERT_TRUE(store.has_value()) << store.error();
    EXPECT_EQ(*store, new_quota_store());
    EXPECT_EQ(read(home.store()), write_quota_store_pretty(new_quota_store()));
    EXPECT_EQ(folder_entries(home.store().parent_path()),
              (std::vector<std::string>{"ai-quotas.json", "ai-quotas.lock"}));
}

TEST(QuotaStoreFile, OldStoresAreMigratedAndWrittenBack) {
    QuotaHome home;
    write(home.store(), kLegacyStore);
    auto store = locked_load(home.path());
    ASSERT_TRUE(store.has_value()) << store.error();
    ASSERT_EQ(store->items.size(), 3u);
    EXPECT_EQ(store->version, 4u);
    EXPECT_EQ(store->items[0].id, "manual-1");
    EXPECT_TRUE(store->items[0].quota_known);
    EXPECT_EQ(store->items[0].data_origin, "manual");
    EXPECT_EQ(store->items[0].provider, "custom");
    EXPECT_EQ(store->items[1].id, "obs");
    EXPECT_FALSE(store->items[1].quota_known);
    EXPECT_EQ(store->items[2].provider, "kiro");
    EXPECT_EQ(store->items[2].data_origin, "magpie");
    // The widget is normalised in the copy; the file keeps the words until a job saves.
    EXPECT_EQ(store->widget.theme, "dark");
    EXPECT_EQ(store->widget.opacity, 65);
    auto on_disk = read_quota_store_text(read(home.store()));
    ASSERT_TRUE(on_disk.has_value());
    EXPECT_EQ(on_disk->version, 4u);
    EXPECT_EQ(on_disk->items, store->items);
    EXPECT_EQ(on_disk->widget.theme, "Obsidian");
    EXPECT_EQ(on_disk->widget.opacity, 20);
}

TEST(QuotaStoreFile, VersionsDecideMigration) {
    struct Case {
        const char* text;
        std::uint32_t loaded_version;
        bool rewritten;
    } cases[] = {
        {R"({"items":[{"id":"a","source":"local-obs"}]})", 4, true},  // no version reads as 0
        {R"({"version":4,"items":[{"id":"a","source":"local-obs"}]})", 4, false},
        {R"({"version":5,"items":[{"id":"a","source":"local-obs"}]})", 5, false},
    };
    for (const auto& c : cases) {
        QuotaHome home;
        write(home.store(), c.text);
        auto store = locked_load(home.path());
        ASSERT_TRUE(store.has_value()) << store.error();
        EXPECT_EQ(store->version, c.loaded_version) << c.text;
        EXPECT_EQ(store->items.empty(), c.rewritten) << c.text;
        EXPECT_EQ(read(home.store()) != c.text, c.rewritten) << c.text;
    }
}

TEST(QuotaStoreFile, LegacyItemsThatSurvive) {
    auto item = [](std::string id, std::string source, double pct, std::string note, bool card, std::string origin) {
        QuotaItem q;
        q.id = std::move(id);
        q.source = std::move(source);
        q.remaining_pct = pct;
        q.note = std::move(note);
        if (card) q.reset_card = ResetCardConfig{true, "", 0, {}, {}, 0, {}};
        q.data_origin = std::move(origin);
        return q;
    };
    const std::string placeholder = "点击右侧编辑可填账单日剩余天数";
    struct Case {
        QuotaItem q;
        bool kept;
    } cases[] = {
        {item("a", "local-est", 0, "", true, ""), false},
        {item("cursor", "manual", 64.009, "x" + placeholder, false, ""), false},
        {item("cursor", "manual", 64.01, placeholder, false, ""), true},  // not strictly within 0.01
        {item("Cursor", "manual", 64, placeholder, false, ""), true},
        {item("cursor", "manual", 64, "other", false, ""), true},
        {item("a", "manual", 0, "", false, "magpie"), true},
        {item("a", "local-obs", 0, "", true, "local-jsonl"), true},
        {item("a", "local-obs", 0, "", true, "magpie"), false},
        {item("a", "local-obs", 0, "", false, ""), false},
    };
    for (const auto& c : cases) EXPECT_EQ(keep_legacy_quota_item(c.q), c.kept) << c.q.id << " " << c.q.remaining_pct;
}

TEST(QuotaStoreFile, AMalformedStoreIsReportedAndNeverOverwritten) {
    struct Case {
        std::string bytes;
        std::string error;
    } cases[] = {
        {"", "额度设置格式错误: unexpected end of input at line 1 column 1"},
        {"\xEF\xBB\xBF{}", "额度设置格式错误: unexpected character '\\xef' at line 1 column 1"},
        {std::string("\xFF\xFE{\0}\0", 6), "无法读取额度设置: the file is not valid UTF-8"},
        {R"({"version":4,"items":[{"count":1,"reset_card":{"count":-1}}]})",
         "额度设置格式错误: items[0].reset_card.count: expected an unsigned 32-bit integer, found the number -1 at "
         "line 1 column 56"},
    };
    for (const auto& c : cases) {
        QuotaHome home;
        write(home.store(), c.bytes);
        auto store = locked_load(home.path());
        ASSERT_FALSE(store.has_value());
        EXPECT_EQ(store.error(), c.error);
        // Neither the overview nor a changing command writes over it.
        EXPECT_EQ(build_quota_overview(home.path(), 0, 1).error(), c.error);
        EXPECT_EQ(save_quota_item_job(QuotaItem{}, 0, 1).error(), c.error);
        EXPECT_EQ(read(home.store()), c.bytes);
    }
}

TEST(QuotaStoreFile, AFailedRenameLeavesTheOldEntryAndNoTemporaryFile) {
    QuotaHome home;
    // A folder where the file should be: the rename over it fails.
    write(home.store() / "keep", "old");
    auto lock = lock_quota_store(home.path());
    ASSERT_TRUE(lock.has_value());
    auto saved = save_quota_store(home.path(), new_quota_store());
    ASSERT_FALSE(saved.has_value());
    EXPECT_FALSE(saved.error().empty());
    EXPECT_EQ(read(home.store() / "keep"), "old");
    EXPECT_EQ(folder_entries(home.store().parent_path()),
              (std::vector<std::string>{"ai-quotas.json", "ai-quotas.lock"}));
}

TEST(QuotaStoreFile, TheLockExcludesOtherHoldersUntilReleased) {
    QuotaHome home;
    ASSERT_TRUE(locked_load(home.path()).has_value());
    std::optional<common::FileLock> first(*lock_quota_store(home.path()));

    // Another open of the lock file in this very process cannot take it.
    int probe = ::open(home.lock().c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(errno, EWOULDBLOCK);

    // A second job waits for the lock, then loads what the first saved.
    std::atomic<bool> waiting{false};
    std::expected<QuotaStore, std::string> seen_by_second;
    std::thread second([&] {
        common::LockWait wait{60'000ms, {}, [&](std::chrono::milliseconds) {
                                  waiting = true;
                                  std::this_thread::yield();
                              }};
        seen_by_second = locked_load(home.path(), wait);
    });
    while (!waiting) std::this_thread::yield();
    QuotaStore changed = new_quota_store();
    changed.hidden_ids = {"saved-by-first"};
    ASSERT_TRUE(save_quota_store(home.path(), changed).has_value());
    first.reset();
    second.join();
    ASSERT_TRUE(seen_by_second.has_value());
    EXPECT_EQ(seen_by_second->hidden_ids, changed.hidden_ids);

    EXPECT_EQ(::flock(probe, LOCK_EX | LOCK_NB), 0);
    ::close(probe);
}

TEST(QuotaStoreFile, ConcurrentSavesLoseNothing) {
    QuotaHome home;
    constexpr int kThreads = 8, kSaves = 50;  // every save is flushed to disk: enough rounds to interleave, no more
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kSaves; ++i) {
                QuotaItem item;
                item.id = "t" + std::to_string(t) + "-" + std::to_string(i);
                if (!save_quota_item_job(item, 0, 1'700'000'000'000).has_value()) ++failures;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    auto store = locked_load(home.path());
    ASSERT_TRUE(store.has_value());
    std::set<std::string> ids;
    for (const auto& item : store->items) ids.insert(item.id);
    EXPECT_EQ(store->items.size(), std::size_t(kThreads * kSaves));
    EXPECT_EQ(ids.size(), std::size_t(kThreads * kSaves));
    EXPECT_EQ(folder_entries(home.store().parent_path()),
              (std::vector<std::string>{"ai-quotas.json", "ai-quotas.lock"}));
}

TEST(QuotaStoreFile, AJobBehindOthersTakingTheirTurnsWaitsItsBoundFromTheLastHandover) {
    QuotaHome home;
    std::optional<common::FileLock> first(*lock_quota_store(home.path()));
    std::optional<common::FileLock> second_held;
    std::atomic<bool> second_waiting{false}, second_holds{false};
    std::thread second([&] {
        common::LockWait wait{5000ms, [] { return std::int64_t(0); },
                              [&](std::chrono::milliseconds) {
                                  second_waiting = true;
                                  std::this_thread::yield();
                              }};
        auto lock = lock_quota_store(home.path(), wait);
        EXPECT_TRUE(lock.has_value()) << lock.error();
        if (lock) second_held.emplace(std::move(*lock));
        second_holds = true;
    });
    while (!second_waiting) std::this_thread::yield();

    // A third job's clock runs 4 s while the first holds the lock and 4 s more while the second
    // does: 8 s in all, but never 5 s on one holder, so it is not cut short.
    std::int64_t ms = 0;
    common::LockWait wait{5000ms, [&] { return ms; },
                          [&](std::chrono::milliseconds d) {
                              ms += d.count();
                              if (ms >= 4000 && first) {
                                  first.reset();
                                  while (!second_holds) std::this_thread::yield();
                              }
                              if (ms >= 8000) second_held.reset();
                          }};
    auto third = lock_quota_store(home.path(), wait);
    second.join();
    ASSERT_TRUE(third.has_value()) << third.error();
    EXPECT_GE(ms, 8000);
}

TEST(QuotaStoreFile, WidgetAutoOpenAtStartUp) {
    {
        QuotaHome home;
        EXPECT_FALSE(quota_widget_auto_open());
        EXPECT_TRUE(fs::exists(home.store()));  // the first start creates the store
        write(home.store(), R"({"version":4,"widget":{"auto_open":true}})");
        EXPECT_TRUE(quota_widget_auto_open());
        write(home.store(), R"({"version":4,"widget":{"auto_open":1}})");
        EXPECT_FALSE(quota_widget_auto_open());
    }
    test_support::NoHome no_home;
    EXPECT_FALSE(quota_widget_auto_open());
}

TEST(QuotaStoreFile, AStoreThatIsNotAFileFailsAtOnceAndStaysAsItIs) {
    QuotaHome home;
    test_support::make_fifo(home.store());  // nobody writes to it: a plain open waits for good
    auto unblock = [&] { test_support::visit_fifo_as_writer(home.store()); };
    auto loaded = test_support::finishes_in_time([&] { return locked_load(home.path()); }, unblock);
    ASSERT_TRUE(loaded.has_value()) << "the load waited for a writer";
    ASSERT_FALSE(loaded->has_value());
    EXPECT_EQ(loaded->error(), "无法读取额度设置: not a regular file");
    auto opens = test_support::finishes_in_time([] { return quota_widget_auto_open(); }, unblock);
    ASSERT_TRUE(opens.has_value()) << "the start-up waited for a writer";
    EXPECT_FALSE(*opens);
    EXPECT_TRUE(fs::is_fifo(home.store()));
}

TEST(QuotaStoreFile, TheStoreIsTheOwnersOnly) {
    const mode_t umask_before = ::umask(0);  // the mode must not depend on it
    const struct {
        std::optional<mode_t> before;  // none: no store yet
        mode_t after;
    } cases[] = {
        {std::nullopt, 0600}, {0644, 0600}, {0666, 0600}, {0640, 0600}, {0600, 0600}, {0400, 0400},
    };
    for (const auto& c : cases) {
        QuotaHome home;
        if (c.before) {
            write(home.store(), write_quota_store_pretty(new_quota_store()));
            ASSERT_EQ(::chmod(home.store().c_str(), *c.before), 0);
        }
        ASSERT_TRUE(save_quota_item_job(QuotaItem{}, 0, 1).has_value());
        EXPECT_EQ(mode_of(home.store()), c.after) << std::oct << c.before.value_or(0);
    }
    ::umask(umask_before);
}

TEST(QuotaStoreFile, ASaveRemovesWhatKilledSavesLeftButNotALiveWritersFile) {
    QuotaHome home;
    ASSERT_TRUE(locked_load(home.path()).has_value());
    const fs::path folder = home.store().parent_path();
    const std::string of_gone = ".ai-quotas.json." + std::to_string(test_support::gone_pid()) + ".00000000deadbeef.tmp";
    const std::string of_ours = ".ai-quotas.json." + std::to_string(::getpid()) + ".00000000cafef00d.tmp";
    write(folder / of_gone, std::string(4096, 'x'));
    write(folder / of_ours, std::string(4096, 'x'));
    ASSERT_TRUE(save_quota_item_job(QuotaItem{}, 0, 1).has_value());
    EXPECT_EQ(folder_entries(folder), (std::vector<std::string>{of_ours, "ai-quotas.json", "ai-quotas.lock"}));
}

TEST(QuotaStoreFile, ALockHeldByAnotherProcessCostsABoundedWait) {
    QuotaHome home;
    fs::create_directories(home.lock().parent_path());
    test_support::LockHeldElsewhere other(home.lock());
    ASSERT_TRUE(other.held());
    auto let_go = [&] { other.let_go(); };

    test_support::DrivenLockClock clock;
    auto job = test_support::finishes_in_time([&] { return locked_load(home.path(), clock.wait(5000ms)); }, let_go);
    ASSERT_TRUE(job.has_value()) << "the job waited past its bound";
    ASSERT_FALSE(job->has_value());
    EXPECT_EQ(job->error(), "无法锁定额度设置: still locked by another holder after 5000 ms");
    EXPECT_EQ(clock.ms, 5000);

    // The start-up runs on the main thread: it does not wait at all.
    auto opens = test_support::finishes_in_time([] { return quota_widget_auto_open(); }, let_go);
    ASSERT_TRUE(opens.has_value()) << "the start-up waited for the lock";
    EXPECT_FALSE(*opens);
    EXPECT_FALSE(fs::exists(home.store()));
}

TEST(QuotaStoreFile, TheReasonAStoreFailsIsToldOnceOnStandardError) {
    QuotaHome home;
    auto load_and_listen = [&](const std::string& bytes) {
        write(home.store(), bytes);
        testing::internal::CaptureStderr();
        for (int i = 0; i < 3; ++i) EXPECT_FALSE(locked_load(home.path()).has_value());
        return testing::internal::GetCapturedStderr();
    };
    const std::string first =
        "[mizzlet] 额度设置格式错误: expected a QuotaStore record (an object or a list), found "
        "the number 7 at line 1 column 1\n";
    EXPECT_EQ(load_and_listen("7"), first);
    EXPECT_EQ(load_and_listen("7"), "");
    EXPECT_EQ(
        load_and_listen("[[]]"),
        "[mizzlet] 额度设置格式错误: [0]: expected an unsigned 32-bit integer, found a list at line 1 column 2\n");
    EXPECT_EQ(load_and_listen("7"), first);  // broken again after another fault: told again
}
