// Where Codex and Claude Code are looked for: their own variables, Claude Code's two default
// folders, and every reader of them (today's tokens, the status, the installed test) reading
// the same place.
#include <gtest/gtest.h>

#include "ai_monitor/reader_driver.hpp"
#include "ai_monitor/readers/claude_logs.hpp"
#include "ai_monitor/readers/codex_logs.hpp"
#include "ai_monitor/readers/tool_paths.hpp"
#include "ai_monitor/support.hpp"
#include "ai_monitor/token_log_lines.hpp"
#include "ai_monitor/usage/daily_usage.hpp"
#include "support/tool_home_variable.hpp"

using namespace mizzlet;
using namespace mizzlet::ai_monitor;
using namespace mizzlet::ai_monitor_test;
using test_support::ScopedEnv;
using test_support::Variable;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kSpentAt = kBase;
constexpr std::uint64_t kScanAt = kSpentAt + 2'000;  // the logs were last written a second before

const char* tool_variable(std::string_view tool) { return tool == "codex" ? "CODEX_HOME" : "CLAUDE_CONFIG_DIR"; }

// 10,000 tokens spent at kSpentAt, then a turn under way.
void write_tool_session(std::string_view tool, const fs::path& folder, const std::string& name = "s1") {
    if (tool == "codex") {
        const std::string id = "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
        write_file_at(folder / "sessions/2023/11/14" / ("rollout-2023-11-14T22-13-20-" + id + ".jsonl"),
                      codex_meta(kSpentAt, id) + codex_event(kSpentAt, {7'000, 2'000, 3'000, {}}) +
                          R"({"type":"event_msg","payload":{"type":"function_call"}})" + "\n",
                      kSpentAt + 1'000);
    } else {
        write_file_at(folder / "projects/-home-dev-app" / (name + ".jsonl"),
                      claude_line(kSpentAt, "req-" + name, {}, 4'000, 2'000, 1'000, 3'000) +
                          R"({"type":"user","message":{"role":"user","content":"go on"}})" + "\n",
                      kSpentAt + 1'000);
    }
}

// What today's usage, the status reader and the installed test of a disabled tool make of a home.
struct ToolSeen {
    std::uint64_t tokens = 0;  // today's, 0 without an item
    std::string state;
    bool installed = false;  // by the status reader
    bool probed = false;     // by the installed test alone
    bool operator==(const ToolSeen&) const = default;
};
void PrintTo(const ToolSeen& s, std::ostream* os) {
    *os << "{" << s.tokens << ", " << s.state << ", " << s.installed << ", " << s.probed << "}";
}

ToolSeen tool_seen(const ReaderHome& home, std::string_view tool) {
    ToolSeen out;
    for (const auto& item : collect_daily_usage(home.home(), {kSpentAt - 1'000, kScanAt}).tools)
        if (item.id == tool) out.tokens = item.total_tokens;
    const auto status = tool == "codex"
                            ? ReaderDriver<CodexStatusCache, read_codex_status>{home.home()}.scan(kScanAt)
                            : ReaderDriver<ClaudeStatusCache, read_claude_status>{home.home()}.scan(kScanAt);
    out.state = status.state;
    out.installed = status.installed;
    out.probed = tool_installed(home.home(), tool);
    return out;
}

const ToolSeen kFound{10'000, "working", true, true};
const ToolSeen kNothing{0, "idle", false, false};

}  // namespace

TEST(ToolHomes, EachToolIsReadWhereItKeepsItsFiles) {
    struct Case {
        const char* name;
        const char* tool;
        Variable variable;
        const char* named;  // the folder the variable names, below the test's root
        const char* files;  // where the tool's files are, below the test's root
        ToolSeen expected;
    };
    const Case cases[] = {
        {"~/.codex", "codex", Variable::unset, "", "home/.codex", kFound},
        {"CODEX_HOME", "codex", Variable::absolute, "tools/codex", "tools/codex", kFound},
        {"an empty CODEX_HOME is unset", "codex", Variable::empty, "", "home/.codex", kFound},
        {"CODEX_HOME naming a missing folder", "codex", Variable::absolute, "tools/gone", "home/.codex", kNothing},
        {"a relative CODEX_HOME", "codex", Variable::relative, "tools/codex", "tools/codex", kNothing},
        {"~/.claude", "claude", Variable::unset, "", "home/.claude", kFound},
        {"~/.config/claude", "claude", Variable::unset, "", "xdg-config/claude", kFound},
        {"CLAUDE_CONFIG_DIR", "claude", Variable::absolute, "tools/claude", "tools/claude", kFound},
        {"an empty CLAUDE_CONFIG_DIR is unset", "claude", Variable::empty, "", "home/.claude", kFound},
        {"CLAUDE_CONFIG_DIR naming a missing folder", "claude", Variable::absolute, "tools/gone", "home/.claude",
         kNothing},
        {"CLAUDE_CONFIG_DIR leaves ~/.config/claude alone", "claude", Variable::absolute, "tools/empty",
         "xdg-config/claude", ToolSeen{0, "idle", true, true}},
        {"a relative CLAUDE_CONFIG_DIR", "claude", Variable::relative, "tools/claude", "tools/claude", kNothing},
    };
    for (const auto& c : cases) {
        ReaderHome home;
        fs::create_directories(home.root / "tools/empty");
        write_tool_session(c.tool, home.root / c.files);
        test_support::ScopedHomeVariable variable(tool_variable(c.tool), c.variable, home.root / c.named);
        EXPECT_EQ(tool_seen(home, c.tool), c.expected) << c.name;
    }
}

// Both of Claude Code's default folders are read, each transcript once however it is reached.
TEST(ToolHomes, ClaudeCodesTwoFoldersCountEachTranscriptOnce) {
    {
        ReaderHome home;
        write_tool_session("claude", home.config_home() / "claude", "a");
        write_tool_session("claude", home.home() / ".claude", "b");
        const auto usage = collect_daily_usage(home.home(), {kSpentAt - 1'000, kScanAt});
        ASSERT_EQ(usage.tools.size(), 1u);
        EXPECT_EQ(usage.tools[0].total_tokens, 20'000u);
        EXPECT_EQ(usage.tools[0].turns, 2u);
    }
    // The transcript's line names no request, so only the file tells the two paths apart.
    const fs::path project = "projects/-home-dev-app";
    struct Case {
        const char* name;
        fs::path link;    // below ~/.claude
        fs::path target;  // below ~/.config/claude
    } cases[] = {
        {"~/.claude is a link to ~/.config/claude", "", ""},
        {"a project folder linked", "projects/linked", project},
        {"the transcript linked", project / "s.jsonl", project / "s.jsonl"},
    };
    for (const auto& c : cases) {
        ReaderHome home;
        write_file_at(home.config_home() / "claude" / project / "s.jsonl",
                      claude_line(kSpentAt, {}, {}, 7'000, 0, 0, 3'000), kSpentAt + 1'000);
        fs::path link = home.home() / ".claude", target = home.config_home() / "claude";
        if (!c.link.empty()) link /= c.link, target /= c.target;
        fs::create_directories(link.parent_path());
        fs::create_symlink(target, link);
        const auto usage = collect_daily_usage(home.home(), {kSpentAt - 1'000, kScanAt});
        ASSERT_EQ(usage.tools.size(), 1u) << c.name;
        EXPECT_EQ(usage.tools[0].total_tokens, 10'000u) << c.name;
        EXPECT_EQ(usage.tools[0].turns, 1u) << c.name;
    }
}

TEST(ToolHomes, TheStatusWatchesTheNewestTranscriptOfBothFolders) {
    ReaderHome home;
    ReaderDriver<ClaudeStatusCache, read_claude_status> driver{home.home()};
    write_tool_session("claude", home.home() / ".claude");
    const fs::path other = home.config_home() / "claude/projects/p/s2.jsonl";
    write_file_at(other,
                  R"({"type":"user","message":{"role":"user","content":"go"}})"
                  "\n",
                  kSpentAt - 60'000);
    EXPECT_EQ(driver.scan(kScanAt).state, "working");
    EXPECT_EQ(driver.cache.transcript, home.home() / ".claude/projects/-home-dev-app/s1.jsonl");
    write_file_at(other,
                  R"({"type":"assistant","message":{"content":[],"stop_reason":"end_turn"}})"
                  "\n",
                  kSpentAt + 1'500);
    EXPECT_EQ(driver.scan(kScanAt).state, "attention");
    EXPECT_EQ(driver.cache.transcript, other);
}

// "claude" in the config home may be another program's: it is Claude Code's only when it holds
// Claude Code's own files.
TEST(ToolHomes, TheConfigFolderIsClaudeCodesOnlyWithItsFiles) {
    struct Case {
        const char* made;  // below <config home>/claude; a trailing "/" makes a folder
        bool claude_codes;
    } cases[] = {
        {"projects/", true},
        {".credentials.json", true},
        {"settings.json", false},
        {"Local Storage/", false},
    };
    for (const auto& c : cases) {
        ReaderHome home;
        const fs::path made = home.config_home() / "claude" / c.made;
        if (made.has_filename()) write_file(made, "{}");
        else fs::create_directories(made);
        EXPECT_EQ(claude_homes(home.home()).size(), c.claude_codes ? 1u : 0u) << c.made;
        EXPECT_EQ(tool_installed(home.home(), "claude"), c.claude_codes) << c.made;
    }
}

// The variables speak for this user's home folder; another one is read at its defaults.
TEST(ToolHomes, TheVariablesBelongToTheUsersOwnHome) {
    ReaderHome home;
    const fs::path other = home.root / "other";
    for (const char* folder : {"tools/codex", "tools/claude", "other/.codex", "other/.claude"})
        fs::create_directories(home.root / folder);
    ScopedEnv codex("CODEX_HOME", (home.root / "tools/codex").c_str());
    ScopedEnv claude("CLAUDE_CONFIG_DIR", (home.root / "tools/claude").c_str());
    EXPECT_EQ(codex_home(home.home()), home.root / "tools/codex");
    EXPECT_EQ(claude_homes(home.home()), std::vector<fs::path>{home.root / "tools/claude"});
    EXPECT_EQ(claude_account_file(home.home()), home.root / "tools/claude/.claude.json");
    EXPECT_EQ(codex_home(other), other / ".codex");
    EXPECT_EQ(claude_homes(other), std::vector<fs::path>{other / ".claude"});
    EXPECT_EQ(claude_account_file(other), other / ".claude.json");
}
