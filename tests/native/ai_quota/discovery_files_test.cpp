// What the account readers share to look into other tools' files.
#include <fstream>


#include <gtest/gtest.h>

#include "ai_quota/accounts/discovery_files.hpp"
#include "temp_home.hpp"

using namespace mizzlet;
using namespace mizzlet::ai_quota;
using test_support::QuotaHome;
namespace fs = std::filesystem;

namespace {

void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

}  // namespace

TEST(QuotaDiscoveryFiles, AppDataDirLooksInTheConfigHome) {
    QuotaHome home;
    const fs::path in_home = home.path() / ".config" / "Tool" / "state.json";
    EXPECT_FALSE(app_data_dir(home.path(), "Tool/state.json").has_value());
    touch(in_home);
    EXPECT_EQ(app_data_dir(home.path(), "Tool/state.json"), in_home);
    EXPECT_EQ(app_data_dir(home.path().string() + "/", "Tool/state.json"), in_home);

    // XDG_CONFIG_HOME moves the user's own config home, and no other user's.
    test_support::TempDir config;
    test_support::ScopedEnv xdg("XDG_CONFIG_HOME", config.path().c_str());
    EXPECT_FALSE(app_data_dir(home.path(), "Tool/state.json").has_value());
    touch(config.path() / "Tool" / "state.json");
    EXPECT_EQ(app_data_dir(home.path(), "Tool/state.json"), config.path() / "Tool" / "state.json");
    test_support::TempDir other_user;
    touch(other_user.path() / ".config" / "Tool" / "state.json");
    EXPECT_EQ(app_data_dir(other_user.path(), "Tool/state.json"),
              other_user.path() / ".config" / "Tool" / "state.json");
}

TEST(QuotaDiscoveryFiles, ModificationTimes) {
    QuotaHome home;
    EXPECT_EQ(file_mtime_ms(home.path() / "missing"), 0u);
    fs::path file = home.path() / "f";
    touch(file);
    fs::last_write_time(file, fs::file_time_type::clock::from_sys(std::chrono::sys_time<std::chrono::milliseconds>(
                                  std::chrono::milliseconds(1'700'000'000'123))));
    EXPECT_EQ(file_mtime_ms(file), 1'700'000'000'123u);
}

TEST(QuotaDiscoveryFiles, CollectsLogsWithinTheDepth) {
    QuotaHome home;
    fs::path root = home.path() / "logs";
    touch(root / "top.jsonl");
    touch(root / "a" / "b" / "c" / "deep3.jsonl");
    touch(root / "a" / "b" / "c" / "d" / "deep4.jsonl");
    touch(root / "a.JSONL");
    touch(root / "a.jsonl.bak");
    fs::create_directories(home.path() / "linked");
    touch(home.path() / "linked" / "via-link.jsonl");
    fs::create_directory_symlink(home.path() / "linked", root / "link");
    std::vector<TimedPath> found;
    collect_jsonl_files(root, 4, found);
    std::vector<std::string> names;
    for (const auto& [time, path] : found) {
        names.push_back(path.filename().string());
        EXPECT_GT(time, 0u);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"deep3.jsonl", "top.jsonl", "via-link.jsonl"}));
    found.clear();
    collect_jsonl_files(root, 0, found);
    collect_jsonl_files(home.path() / "missing", 4, found);
    EXPECT_TRUE(found.empty());

    std::vector<TimedPath> files = {{1, "a"}, {3, "b"}, {1, "c"}, {3, "d"}};
    sort_newest_first(files);
    EXPECT_EQ(files, (std::vector<TimedPath>{{3, "b"}, {3, "d"}, {1, "a"}, {1, "c"}}));
}

TEST(QuotaDiscoveryFiles, TextOperations) {
    struct PlanCase {
        const char* in;
        const char* out;
    } plans[] = {{"  ENTERPRISE ", "Enterprise"},
                 {"", ""},
                 {"pro", "Pro"},
                 {"claude_max", "Claude_max"},
                 {"PRO_TRIAL", "Pro_trial"},
                 {"ß-plan", "SS-plan"},
                 {"  ", ""},
                 {"专业版", "专业版"}};
    for (const auto& c : plans) EXPECT_EQ(plan_label(c.in), c.out) << c.in;
    EXPECT_EQ(first_chars("账号ABCDEFGHIJ", 8), "账号ABCDEF");
    EXPECT_EQ(first_chars("ab", 8), "ab");
    EXPECT_EQ(split_lines("a\r\nb\n"), (std::vector<std::string_view>{"a", "b"}));
    EXPECT_EQ(split_lines("a\n\nb"), (std::vector<std::string_view>{"a", "", "b"}));
    EXPECT_TRUE(split_lines("").empty());
}
