#include "common/program_files.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

using namespace mizzlet;

TEST(ProgramFilesTest, TheDesktopModuleIsBesideTheExecutableOrInTheInstalledLibraryFolder) {
    // The installed library folder as the build names it ("../lib/mizzlet" under /usr/local).
    const std::string installed =
        (std::filesystem::path("bin") / common::installed_module_dir() / common::kDesktopModuleName)
            .lexically_normal()
            .string();
    ASSERT_FALSE(installed.starts_with("bin/")) << installed;
    struct Case {
        const char* name;
        std::vector<std::string> modules;  // where module files exist, relative to the tree
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a build tree", {"bin/libmizzlet-desktop.so"}, "bin/libmizzlet-desktop.so"},
        {"an installed tree", {installed}, installed},
        // The one beside wins: a build tree or an unpacked archive runs its own module.
        {"both", {"bin/libmizzlet-desktop.so", installed}, "bin/libmizzlet-desktop.so"},
        // Neither: the load names the file beside the executable as missing.
        {"none", {}, "bin/libmizzlet-desktop.so"},
    };
    for (const auto& c : cases) {
        test_support::TempDir tree;
        std::filesystem::create_directories(tree / "bin");
        for (const auto& module : c.modules) {
            std::filesystem::create_directories((tree / module).parent_path());
            std::ofstream(tree / module) << "module";
        }
        EXPECT_EQ(common::desktop_module_path(tree / "bin" / "mizzlet"), tree / c.expected) << c.name;
    }
}
