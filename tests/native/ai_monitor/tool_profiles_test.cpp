#include "ai_monitor/tool_profiles.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai_monitor/focus.hpp"
#include "ai_monitor/tool_status.hpp"

using namespace mizzlet::ai_monitor;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> texts(std::span<const std::string_view> list) {
    std::vector<std::string> out;
    for (auto text : list)
        if (!text.empty()) out.emplace_back(text);
    return out;
}

std::vector<std::string> folders_below(const fs::path& root, std::span<const std::string_view> folders) {
    std::vector<std::string> out;
    for (auto folder : folders)
        if (!folder.empty()) out.push_back((root / folder).string());
    return out;
}

}  // namespace

// Every fact of every profile, as the monitor's readers and the quota board's readers wrote them
// before the profiles held them: a changed value here changes a folder looked at or a card shown.
TEST(ToolProfiles, KeepEveryToolsFacts) {
    struct Row {
        const char* id;
        const char* name;
        bool watched;
        std::vector<fs::path> home_folders;  // below the home folder
        std::vector<fs::path> app_folders;   // below an app data place
        std::vector<std::string> titles;
        const char* color;
        const char* cycle;
        const char* strengths;
        CardText local;
        CardText other;
    };
    const fs::path h = "/h", a = "/a";
    const Row rows[] = {
        {"orca", "Orca", true, {h / ".orca"}, {a / "orca"}, {"Orca"}, "", "", "", {}, {}},
        {"antigravity",
         "Antigravity",
         true,
         {h / ".gemini" / "antigravity"},
         {a / "Antigravity"},
         {"Antigravity"},
         "#38bdf8",
         "5h",
         "全栈深度任务 / 长上下文",
         {"全栈深度任务 / 长上下文", "Google 反代风控严格，默认纯本地观测 5h Token（点「设额度」可手动同步）"},
         {"多号轮换备用", "从 ~/.gemini/google_accounts.json 识别到的其他本地账号"}},
        {"workbuddy",
         "WorkBuddy",
         true,
         {h / ".workbuddy"},
         {},
         {"WorkBuddy"},
         "#38bdf8",
         "monthly",
         "多端协同 / 积分池",
         {"WorkBuddy 本地积分余量", "从 ~/.wb-switch/credit_usage_snapshots.json 纯本地只读"},
         {}},
        {"claude",
         "Claude Code",
         true,
         {h / ".claude"},
         {a / "claude"},
         {"Claude"},
         "#fb923c",
         "5h",
         "复杂重构 / 架构决策",
         {"复杂重构 / 架构决策", "仅在近 14 天有活跃会话时自动展示，平时可在「添加账号」中按需加入"},
         {}},
        {"codex",
         "Codex",
         true,
         {h / ".codex"},
         {},
         {"Codex", "ChatGPT"},
         "#34d399",
         "5h",
         "快速迭代 / 终端工程",
         {"快速迭代 / 终端工程", ""},
         {"多账号切换备用", "切回该账号或手动校准后可记录实时额度"}},
        {"trae",
         "Trae",
         true,
         {h / ".trae-cn", h / ".trae"},
         {a / "Trae CN", a / "Trae"},
         {"Trae CN", "Trae"},
         "#f472b6",
         "monthly",
         "IDE 多文件协作",
         {"IDE 多文件协作", "从 Trae 本地 storage.json 权益缓存读取（仅读等级，不读凭证）"},
         {}},
        {"devin",
         "Devin",
         true,
         {h / ".devin"},
         {a / "Devin", a / "devin"},
         {"Devin"},
         "#22d3ee",
         "",
         "异步 PR / 远程重构",
         {},
         {}},
        {"deepseek_harness",
         "DeepSeek Harness",
         true,
         {h / ".dsh"},
         {a / "@deepseek-ai" / "dsh-desktop"},
         {"DeepSeek Harness"},
         "",
         "",
         "",
         {},
         {}},
        {"doubao",
         "豆包",
         true,
         {},
         {a / "Doubao"},
         {"豆包", "Doubao"},
         "#60a5fa",
         "daily",
         "",
         {"日常对话 / 长文档辅助", "豆包桌面端未在本地写入数字额度，点选加入后可手动记录"},
         {}},
        {"doubao_work", "豆包工作", true, {}, {a / "DoubaoWork"}, {"豆包工作", "DoubaoWork"}, "", "", "", {}, {}},
        {"cursor",
         "Cursor",
         false,
         {},
         {a / "Cursor"},
         {},
         "#a78bfa",
         "monthly",
         "",
         {"代码补全 / 局部微调", "从 Cursor state.vscdb 本地只读获取当前账号与会员类型"},
         {}},
        {"kiro",
         "Kiro",
         false,
         {h / ".kiro"},
         {},
         {},
         "#8b5cf6",
         "monthly",
         "",
         {"Spec 驱动开发 / AWS 工程", "仅读取 Kiro 本地登录方式与身份目录数量，不读取任何访问令牌"},
         {}},
        {"copilot",
         "GitHub Copilot",
         false,
         {},
         {a / "Code"},
         {},
         "#60a5fa",
         "monthly",
         "",
         {"行内补全 / VS Code 协作", "从 VS Code 本地扩展状态只读发现，不含远程 API 请求"},
         {}},
    };
    ASSERT_EQ(std::size(rows), kToolProfiles.size());
    auto strings = [](const std::vector<fs::path>& paths) {
        std::vector<std::string> out;
        for (const auto& p : paths) out.push_back(p.string());
        return out;
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        const ToolProfile& tool = kToolProfiles[i];
        SCOPED_TRACE(row.id);
        EXPECT_EQ(tool.id, row.id);
        EXPECT_EQ(tool.name, row.name);
        EXPECT_EQ(tool.watched, row.watched);
        EXPECT_EQ(folders_below(h, tool.home_folders), strings(row.home_folders));
        EXPECT_EQ(folders_below(a, tool.app_folders), strings(row.app_folders));
        EXPECT_EQ(texts(tool.window_titles), row.titles);
        EXPECT_EQ(tool.color, row.color);
        EXPECT_EQ(tool.cycle, row.cycle);
        EXPECT_EQ(tool.strengths, row.strengths);
        EXPECT_EQ(tool.local.strengths, row.local.strengths);
        EXPECT_EQ(tool.local.note, row.local.note);
        EXPECT_EQ(tool.other.strengths, row.other.strengths);
        EXPECT_EQ(tool.other.note, row.other.note);
        EXPECT_EQ(find_tool_profile(row.id), &tool);
    }
    EXPECT_EQ(find_tool_profile("agent-x"), nullptr);
}

// The monitor's list is the watched profiles in table order; the others are the board's alone.
TEST(ToolProfiles, WatchedToolsAreTheMonitorsList) {
    std::vector<std::string> ids;
    for (const auto& tool : ai_tool_table()) ids.emplace_back(tool.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"orca", "antigravity", "workbuddy", "claude", "codex", "trae", "devin",
                                             "deepseek_harness", "doubao", "doubao_work"}));
    for (const char* id : {"cursor", "kiro", "copilot", "agent-x"}) {
        EXPECT_FALSE(is_builtin_tool(id)) << id;
        EXPECT_TRUE(ai_tool_window_titles(id).empty()) << id;
    }
    EXPECT_TRUE(is_builtin_tool("doubao_work"));
    static_assert(tool_profile("claude").name == "Claude Code");
}
