#include "common/tree_walk.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using mizzlet::common::in_system_tree;
using mizzlet::common::walk_tree;

namespace {

void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "{}\n";
}

// Entries seen, as paths relative to root.
std::multiset<std::string> walk(const fs::path& root, std::size_t depth, std::size_t max_entries, bool* whole) {
    std::multiset<std::string> seen;
    *whole = walk_tree(root, {.max_depth = depth, .max_entries = max_entries},
                       [&](const fs::directory_entry& entry) { seen.insert(entry.path().lexically_relative(root)); });
    return seen;
}

TEST(TreeWalk, FollowsFolderLinksButNotLoopsOrSystemTrees) {
    mizzlet::test_support::TempDir tmp;
    const fs::path root = tmp / "sessions";
    touch(root / "2026/a.jsonl");
    touch(root / "2026/12/b.jsonl");
    touch(tmp / "other-disk/c.jsonl");
    fs::create_directory_symlink(tmp / "other-disk", root / "moved");  // a user's moved logs: followed
    fs::create_directory_symlink(root, root / "2026/back");            // a loop
    fs::create_directory_symlink("/proc", root / "proc");              // the process file system
    fs::create_directory_symlink("/", root / "everything");

    bool whole = false;
    EXPECT_EQ(walk(root, 3, 20'000, &whole),
              (std::multiset<std::string>{"2026/a.jsonl", "2026/12/b.jsonl", "moved/c.jsonl"}));
    EXPECT_TRUE(whole);

    // Depth counts levels below the root.
    EXPECT_EQ(walk(root, 2, 20'000, &whole), (std::multiset<std::string>{"2026/a.jsonl", "moved/c.jsonl"}));
}

TEST(TreeWalk, StopsAtTheEntryBound) {
    mizzlet::test_support::TempDir tmp;
    for (int i = 0; i < 40; ++i) touch(tmp / ("deep/" + std::to_string(i) + ".jsonl"));
    bool whole = true;
    const auto seen = walk(tmp.path(), 4, 10, &whole);
    EXPECT_FALSE(whole);
    EXPECT_LE(seen.size(), 10u);
}

TEST(TreeWalk, SystemTrees) {
    for (const char* path : {"/", "/proc", "/proc/1/root", "/sys/class", "/dev", "/usr/share", "/run/user/1000"})
        EXPECT_TRUE(in_system_tree(path)) << path;
    for (const char* path : {"/home/u/.codex", "/mnt/data", "/procfs-notes", "/tmp/x", "/var/tmp/logs", "/srv"})
        EXPECT_FALSE(in_system_tree(path)) << path;
}

}  // namespace
