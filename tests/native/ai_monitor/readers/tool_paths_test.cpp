#include "ai_monitor/readers/tool_paths.hpp"

#include <gtest/gtest.h>

#include "ai_monitor/readers/file_probe.hpp"
#include "ai_monitor/support.hpp"

using namespace mizzlet;
using namespace mizzlet::ai_monitor;
using ai_monitor_test::write_file;
using test_support::ScopedEnv;
namespace fs = std::filesystem;

namespace {

class ToolPaths : public ::testing::Test {
protected:
    test_support::TempDir root;
    fs::path home = root / "home";
    ScopedEnv home_env{"HOME", home.c_str()};
    ScopedEnv config{"XDG_CONFIG_HOME", (root / "xdg-config").c_str()};
    ScopedEnv data{"XDG_DATA_HOME", (root / "xdg-data").c_str()};
    ScopedEnv path{"PATH", nullptr};
    ScopedEnv orca{"ORCA_CLI_COMMAND", nullptr};
    ScopedEnv dsh{"DSH_HOME", nullptr};
};

void link(const fs::path& target, const fs::path& at) {
    fs::create_directories(at.parent_path());
    fs::create_symlink(target, at);
}

}  // namespace

TEST_F(ToolPaths, OrcaInstallFolders) {
    EXPECT_EQ(orca_install_folders(home),
              (std::vector<fs::path>{root / "xdg-data/Orca", "/opt/Orca", "/usr/lib/Orca", "/usr/share/Orca"}));
}

// Only a command known to be the AI tool's is taken: never the screen reader's bare "orca".
TEST_F(ToolPaths, OrcaCliOnlyTheToolsOwn) {
    const std::vector<fs::path> installs{root / "user/Orca", root / "opt/Orca"};
    ScopedEnv search("PATH", (":" + (root / "bin1").string() + ":" + (root / "bin2").string()).c_str());
    EXPECT_FALSE(find_orca_cli(installs));

    // The screen reader's command, and a link to the desktop app itself: not the tool's command.
    write_file(root / "bin2/orca", "");
    EXPECT_FALSE(find_orca_cli(installs));
    write_file(root / "opt/Orca/orca", "");
    link(root / "opt/Orca/orca", root / "bin1/orca");
    EXPECT_FALSE(find_orca_cli(installs));

    // A PATH entry that leads into the tool's own bin folder is taken.
    fs::remove(root / "bin1/orca");
    write_file(root / "opt/Orca/resources/bin/orca-cli", "");
    link(root / "opt/Orca/resources/bin/orca-cli", root / "bin1/orca");
    EXPECT_EQ(find_orca_cli(installs), root / "bin1/orca");

    // The tool's own command in an install folder comes first, in the folders' order.
    write_file(root / "opt/Orca/resources/bin/orca", "");
    EXPECT_EQ(find_orca_cli(installs), root / "opt/Orca/resources/bin/orca");
    write_file(root / "user/Orca/resources/bin/orca", "");
    EXPECT_EQ(find_orca_cli(installs), root / "user/Orca/resources/bin/orca");

    // ORCA_CLI_COMMAND before all; a folder it names is no command.
    ScopedEnv folder("ORCA_CLI_COMMAND", root.path().c_str());
    EXPECT_EQ(find_orca_cli(installs), root / "user/Orca/resources/bin/orca");
    write_file(root / "custom-orca", "");
    ScopedEnv file("ORCA_CLI_COMMAND", (root / "custom-orca").c_str());
    EXPECT_EQ(find_orca_cli(installs), root / "custom-orca");
}

// A relative ORCA_CLI_COMMAND would be looked for in whatever folder the program was started
// from: it is refused and said once; the tool's own places are still looked in.
TEST_F(ToolPaths, ARelativeOrcaCliCommandIsRefused) {
    const auto refusal = [](const std::string& value) {
        return "ORCA_CLI_COMMAND must be an absolute path; \"" + value + "\" is not one and is not used";
    };
    for (const char* relative : {"orca", "./orca", "bin/orca", "~/orca"}) {
        ScopedEnv command("ORCA_CLI_COMMAND", relative);
        EXPECT_EQ(orca_cli_command_setting().error(), refusal(relative));
    }
    for (const char* unset : std::initializer_list<const char*>{"", nullptr}) {
        ScopedEnv none("ORCA_CLI_COMMAND", unset);
        EXPECT_EQ(orca_cli_command_setting(), std::nullopt);
    }

    // The named file is there, seen from the working folder.
    const std::vector<fs::path> installs{root / "opt/Orca"};
    write_file(root / "custom-orca", "");
    test_support::ScopedWorkingFolder here(root.path().parent_path());
    const std::string relative = (root.path().filename() / "custom-orca").string();
    ScopedEnv command("ORCA_CLI_COMMAND", relative.c_str());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(find_orca_cli(installs));
    write_file(root / "opt/Orca/resources/bin/orca", "");
    EXPECT_EQ(find_orca_cli(installs), root / "opt/Orca/resources/bin/orca");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[mizzlet] " + refusal(relative) + "\n");
}

TEST_F(ToolPaths, OrcaDataDirsLeaveTheScreenReadersOut) {
    const std::vector<fs::path> own{root / "xdg-config/orca", home / ".orca"};
    EXPECT_EQ(orca_data_dirs(home), own);
    EXPECT_FALSE(tool_installed(home, "orca"));
    // The screen reader's settings folder in the data home is never Orca's.
    fs::create_directories(root / "xdg-data/orca/orca-scripts");
    EXPECT_FALSE(tool_installed(home, "orca"));

    struct Case {
        fs::path settings;
        std::vector<fs::path> left;
    };
    const Case cases[] = {
        {root / "xdg-config/orca/user-settings.conf", {home / ".orca"}},
        {root / "xdg-config/orca/orca-customizations.py", {home / ".orca"}},
        {root / "xdg-config/orca/orca-scripts/", {home / ".orca"}},
        {home / ".orca/user-settings.py", {root / "xdg-config/orca"}},  // the screen reader's older place
    };
    for (const auto& c : cases) {
        if (c.settings.filename().empty()) fs::create_directories(c.settings);
        else write_file(c.settings, "");
        EXPECT_EQ(orca_data_dirs(home), c.left) << c.settings;
        EXPECT_FALSE(any_path_exists(c.left)) << c.settings;
        EXPECT_FALSE(tool_installed(home, "orca")) << c.settings;
        fs::remove_all(root / "xdg-config"), fs::remove_all(home);
    }
    fs::create_directories(home / ".orca/agy-sessions");
    EXPECT_TRUE(tool_installed(home, "orca"));
}

TEST_F(ToolPaths, InstalledTests) {
    struct Case {
        const char* id;
        fs::path made;
    };
    const Case cases[] = {
        {"antigravity", home / ".gemini/antigravity"},
        {"workbuddy", home / ".workbuddy"},
        {"claude", home / ".claude"},
        {"codex", home / ".codex"},
        {"trae", root / "xdg-config/Trae CN/ModularData/ai-agent"},
        {"devin", root / "xdg-config/Devin"},
        {"deepseek_harness", root / "xdg-config/@deepseek-ai/dsh-desktop"},
        {"deepseek_harness", home / ".dsh/sessions"},
        {"doubao", root / "xdg-config/Doubao"},
        {"doubao_work", root / "xdg-data/DoubaoWork"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(tool_installed(home, c.id)) << c.id;
        fs::create_directories(c.made);
        EXPECT_TRUE(tool_installed(home, c.id)) << c.id;
        fs::remove_all(root / "home"), fs::remove_all(root / "xdg-config"), fs::remove_all(root / "xdg-data");
    }
    EXPECT_FALSE(tool_installed(home, "agent-x"));
}

TEST_F(ToolPaths, OtherInstallPlaces) {
    fs::create_directories(home / ".trae");
    EXPECT_TRUE(tool_installed(home, "trae"));
    write_file(root / "xdg-config/devin/cli/sessions.db", "");
    EXPECT_EQ(devin_cli_db(), root / "xdg-config/devin/cli/sessions.db");
    write_file(root / "xdg-data/devin/cli/sessions.db", "");
    EXPECT_EQ(devin_cli_db(), root / "xdg-data/devin/cli/sessions.db");
    EXPECT_TRUE(tool_installed(home, "devin"));

    // The distributed shell's configuration folder is not DeepSeek Harness's.
    for (const char* config : {"dsh.conf", "machines.list", "group/all"}) {
        write_file(home / ".dsh" / config, "");
        EXPECT_FALSE(dsh_installed(dsh_home(home))) << config;
        fs::remove_all(home / ".dsh");
    }

    ScopedEnv custom("DSH_HOME", (root / "dsh").c_str());
    EXPECT_EQ(dsh_home(home), root / "dsh");
    EXPECT_FALSE(tool_installed(home, "deepseek_harness"));
    fs::create_directories(root / "dsh");
    EXPECT_TRUE(tool_installed(home, "deepseek_harness"));
}
