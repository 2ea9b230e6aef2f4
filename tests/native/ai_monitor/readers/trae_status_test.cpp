#include "ai_monitor/readers/trae_status.hpp"

#include <gtest/gtest.h>

#include "ai_monitor/reader_driver.hpp"
#include "ai_monitor/support.hpp"

using namespace mizzlet;
using namespace mizzlet::ai_monitor;
using ai_monitor_test::kBase;
using ai_monitor_test::set_mtime_ms;
using ai_monitor_test::write_file_at;
using test_support::ScopedEnv;

namespace {


class TraeTest : public ::testing::Test {
protected:
    ai_monitor_test::ReaderHome env;
    ai_monitor_test::ReaderDriver<TraeCache, read_trae_status> driver{env.home()};

    std::filesystem::path cn_dir() const { return env.config_home() / "Trae CN" / "ModularData" / "ai-agent"; }
    std::filesystem::path intl_dir() const { return env.config_home() / "Trae" / "ModularData" / "ai-agent"; }

    void agent_writes(const std::filesystem::path& dir, const char* name, std::uint64_t ms, std::size_t bytes = 10) {
        write_file_at(dir / name, std::string(bytes, 'x'), ms);
    }
};

void expect_trae_status(const AiToolStatus& status, const char* state, const char* detail, std::uint64_t at) {
    EXPECT_EQ(status.id, "trae");
    EXPECT_EQ(status.state, state);
    EXPECT_EQ(status.detail, detail);
    EXPECT_EQ(status.updated_at, at);
}

TEST_F(TraeTest, InstalledTest) {
    struct Case {
        const char* name;
        std::vector<std::filesystem::path> folders;  // below the temporary root
        bool appdata;  // the XDG config home, APPDATA's place, is root/xdg-config (else root/elsewhere)
        bool installed;
    };
    const Case cases[] = {
        {"nothing", {}, true, false},
        {"nothing_without_appdata", {}, false, false},
        {"cn_agent_folder", {"xdg-config/Trae CN/ModularData/ai-agent"}, true, true},
        {"intl_agent_folder", {"xdg-config/Trae/ModularData/ai-agent"}, true, true},
        {"agent_folder_needs_appdata", {"xdg-config/Trae/ModularData/ai-agent"}, false, false},
        {"home_trae_cn", {"home/.trae-cn"}, false, true},
        {"home_trae", {"home/.trae"}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::TempDir root;
        ScopedEnv home{"HOME", (root / "home").c_str()};
        ScopedEnv xdg{"XDG_CONFIG_HOME", (root / (c.appdata ? "xdg-config" : "elsewhere")).c_str()};
        for (const auto& folder : c.folders) std::filesystem::create_directories(root.path() / folder);
        ai_monitor_test::ReaderDriver<TraeCache, read_trae_status> fresh{root / "home"};
        auto status = fresh.scan(kBase);
        EXPECT_EQ(status.installed, c.installed);
        EXPECT_EQ(status.state, "idle");
    }
}

TEST_F(TraeTest, ChangesAreWorkThenQuietIsFinishedFor35s) {
    agent_writes(cn_dir(), "database.db", kBase - 60'000);
    expect_trae_status(driver.scan(kBase), "idle", "", 0);
    expect_trae_status(driver.scan(kBase + 5'000), "idle", "", 0);

    agent_writes(cn_dir(), "database.db-wal", kBase + 6'000);
    expect_trae_status(driver.scan(kBase + 7'000), "working", "运行中…", kBase + 7'000);
    expect_trae_status(driver.scan(kBase + 14'000), "working", "运行中…", kBase + 7'000);
    // The first scan more than 7 s after the last change seen.
    expect_trae_status(driver.scan(kBase + 14'001), "attention", "已完成", kBase + 14'001);
    expect_trae_status(driver.scan(kBase + 49'001), "attention", "已完成", kBase + 14'001);
    expect_trae_status(driver.scan(kBase + 49'002), "idle", "", 0);
    expect_trae_status(driver.scan(kBase + 60'000), "idle", "", 0);
}

TEST_F(TraeTest, EveryWatchedEntryCountsFilesAndFolders) {
    agent_writes(intl_dir(), "database.db", kBase - 60'000);
    std::filesystem::create_directories(intl_dir() / "snapshot");
    set_mtime_ms(intl_dir() / "snapshot", kBase - 60'000);
    agent_writes(intl_dir(), "unwatched.log", kBase - 60'000);
    expect_trae_status(driver.scan(kBase), "idle", "", 0);

    agent_writes(intl_dir(), "unwatched.log", kBase + 1'000, 99);
    expect_trae_status(driver.scan(kBase + 2'000), "idle", "", 0);

    // A new file inside the snapshot folder changes the folder's own time.
    write_file_at(intl_dir() / "snapshot" / "s1", "x", kBase + 3'000);
    set_mtime_ms(intl_dir() / "snapshot", kBase + 3'000);
    expect_trae_status(driver.scan(kBase + 4'000), "working", "运行中…", kBase + 4'000);

    std::filesystem::create_directories(intl_dir() / "command-execution");
    expect_trae_status(driver.scan(kBase + 9'000), "working", "运行中…", kBase + 9'000);
}

TEST_F(TraeTest, FirstScanIsOnlyABaseline) {
    agent_writes(cn_dir(), "database.db", kBase - 100);  // busy right before the start
    expect_trae_status(driver.scan(kBase), "idle", "", 0);
    agent_writes(cn_dir(), "database.db", kBase + 2'000, 20);
    expect_trae_status(driver.scan(kBase + 2'500), "working", "运行中…", kBase + 2'500);
}

TEST_F(TraeTest, DismissingFinishedEndsItUntilTheNextChange) {
    agent_writes(cn_dir(), "database.db", kBase - 60'000);
    driver.scan(kBase);
    agent_writes(cn_dir(), "database.db", kBase + 1'000, 11);
    driver.scan(kBase + 1'000);
    expect_trae_status(driver.scan(kBase + 9'000), "attention", "已完成", kBase + 9'000);

    acknowledge_trae_status(driver.cache);
    driver.dismissed_at = kBase + 10'000;
    expect_trae_status(driver.scan(kBase + 12'000), "idle", "", 0);
    expect_trae_status(driver.scan(kBase + 20'000), "idle", "", 0);

    agent_writes(cn_dir(), "database.db", kBase + 21'000, 12);
    expect_trae_status(driver.scan(kBase + 22'000), "working", "运行中…", kBase + 22'000);
    expect_trae_status(driver.scan(kBase + 30'000), "attention", "已完成", kBase + 30'000);
}

TEST_F(TraeTest, NothingToWatchLeavesTheCacheAlone) {
    std::filesystem::create_directories(env.home() / ".trae");
    driver.scan(kBase);
    auto status = driver.scan(kBase + 5'000);
    EXPECT_TRUE(status.installed);
    expect_trae_status(status, "idle", "", 0);
    EXPECT_EQ(driver.cache.stamp, FileStamp{});
    EXPECT_FALSE(driver.cache.active);
}

}  // namespace
