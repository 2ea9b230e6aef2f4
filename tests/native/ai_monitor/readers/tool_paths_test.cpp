#include "ai_monitor/readers/tool_paths.hpp"

#include <gtest/gtest.h>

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
    ScopedEnv config{"XDG_CONFIG_HOME", (root / "roaming").c_str()};  // APPDATA's place
    ScopedEnv data{"XDG_DATA_HOME", (root / "local").c_str()};        // LOCALAPPDATA's place
    ScopedEnv program_files{"ProgramFiles", nullptr};
    ScopedEnv path{"PATH", nullptr};
    ScopedEnv orca{"ORCA_CLI_COMMAND", nullptr};
    ScopedEnv dsh{"DSH_HOME", nullptr};
    fs::path home = root / "home";
};

}  // namespace

TEST_F(ToolPaths, OrcaCliSearchOrder) {
    EXPECT_FALSE(find_orca_cli(home));

    auto bare = root / "bin2" / "orca";
    write_file(bare, "");
    ScopedEnv search("PATH", (":" + (root / "bin1").string() + ":" + (root / "bin2").string()).c_str());
    EXPECT_EQ(find_orca_cli(home), bare);

    auto in_path = root / "bin1" / "orca.cmd";
    write_file(in_path, "");
    EXPECT_EQ(find_orca_cli(home), in_path);

    auto installed = root / "local" / "Programs" / "Orca" / "resources" / "bin" / "orca.exe";
    write_file(installed, "");
    EXPECT_EQ(find_orca_cli(home), installed);

    // A folder named by ORCA_CLI_COMMAND is no command: the search goes on.
    ScopedEnv folder("ORCA_CLI_COMMAND", root.path().c_str());
    EXPECT_EQ(find_orca_cli(home), installed);
    auto chosen = root / "custom-orca";
    write_file(chosen, "");
    ScopedEnv file("ORCA_CLI_COMMAND", chosen.c_str());
    EXPECT_EQ(find_orca_cli(home), chosen);
}

TEST_F(ToolPaths, OrcaDataDirsDropRepeats) {
    ScopedEnv same("XDG_CONFIG_HOME", (home / "AppData" / "Roaming").c_str());
    EXPECT_EQ(orca_data_dirs(home), (std::vector<fs::path>{home / "AppData/Roaming/orca", root / "local/orca",
                                                           home / "AppData/Local/orca", home / ".orca"}));
    EXPECT_FALSE(tool_installed(home, "orca"));
    fs::create_directories(home / ".orca");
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
        {"trae", root / "roaming/Trae CN/ModularData/ai-agent"},
        {"devin", root / "local/Programs/Devin"},
        {"deepseek_harness", root / "roaming/@deepseek-ai/dsh-desktop"},
        {"doubao", root / "roaming/Doubao"},
        {"doubao_work", root / "local/DoubaoWork/User Data"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(tool_installed(home, c.id)) << c.id;
        fs::create_directories(c.made);
        EXPECT_TRUE(tool_installed(home, c.id)) << c.id;
        fs::remove_all(root / "home"), fs::remove_all(root / "roaming"), fs::remove_all(root / "local");
    }
    EXPECT_FALSE(tool_installed(home, "agent-x"));
}

TEST_F(ToolPaths, OtherInstallPlaces) {
    fs::create_directories(home / ".trae");
    EXPECT_TRUE(tool_installed(home, "trae"));
    write_file(root / "roaming/devin/cli/sessions.db", "");
    EXPECT_EQ(devin_cli_db(), root / "roaming/devin/cli/sessions.db");
    write_file(root / "local/devin/cli/sessions.db", "");
    EXPECT_EQ(devin_cli_db(), root / "local/devin/cli/sessions.db");
    EXPECT_TRUE(tool_installed(home, "devin"));

    ScopedEnv custom("DSH_HOME", (root / "dsh").c_str());
    EXPECT_EQ(dsh_home(home), root / "dsh");
    EXPECT_FALSE(tool_installed(home, "deepseek_harness"));
    fs::create_directories(root / "dsh");
    EXPECT_TRUE(tool_installed(home, "deepseek_harness"));
}
