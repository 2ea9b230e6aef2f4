// One profile per AI tool the program knows: whether the monitor lists it, where the tool keeps
// its files, and how the quota board names, colours and describes its accounts. The monitor's
// readers and the quota board's account readers take these facts from here, so a tool's name or
// folder is written once.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace mizzlet::ai_monitor {

// The texts of one kind of account card on the quota board.
struct CardText {
    std::string_view strengths;  // what the account is good for
    std::string_view note;       // where its figures come from
};

struct ToolProfile {
    std::string_view id;    // the monitor's id, and the board's provider word
    std::string_view name;  // as people see it
    bool watched = false;   // in the monitor's list
    // The tool's own folders below the home folder and below the app data places (the XDG
    // config and data homes); the first is its main one, "" where there is none. "/" may join parts.
    std::array<std::string_view, 2> home_folders{};
    std::array<std::string_view, 2> app_folders{};
    // The titles its windows carry, for bringing one to the front; "" where there is none.
    std::array<std::string_view, 2> window_titles{};
    // The quota board.
    std::string_view color{};
    std::string_view cycle{};      // of an account found on this machine
    std::string_view strengths{};  // what the board says the tool is good at; "" the board's default
    CardText local{};              // the account found on this machine
    CardText other{};              // another account the tool remembers

    constexpr std::string_view home_folder() const { return home_folders[0]; }
    constexpr std::string_view app_folder() const { return app_folders[0]; }
};

// The watched tools first: their order is the order of the monitor's list, the scan and the tray.
inline constexpr std::array<ToolProfile, 13> kToolProfiles{{
    {.id = "orca",
     .name = "Orca",
     .watched = true,
     .home_folders = {".orca"},
     .app_folders = {"orca"},
     .window_titles = {"Orca"}},
    {.id = "antigravity",
     .name = "Antigravity",
     .watched = true,
     .home_folders = {".gemini/antigravity"},
     .app_folders = {"Antigravity"},
     .window_titles = {"Antigravity"},
     .color = "#38bdf8",
     .cycle = "5h",
     .strengths = "全栈深度任务 / 长上下文",
     .local = {"全栈深度任务 / 长上下文", "Google 反代风控严格，默认纯本地观测 5h Token（点「设额度」可手动同步）"},
     .other = {"多号轮换备用", "从 ~/.gemini/google_accounts.json 识别到的其他本地账号"}},
    {.id = "workbuddy",
     .name = "WorkBuddy",
     .watched = true,
     .home_folders = {".workbuddy"},
     .window_titles = {"WorkBuddy"},
     .color = "#38bdf8",
     .cycle = "monthly",
     .strengths = "多端协同 / 积分池",
     .local = {"WorkBuddy 本地积分余量", "从 ~/.wb-switch/credit_usage_snapshots.json 纯本地只读"}},
    {.id = "claude",
     .name = "Claude Code",
     .watched = true,
     .home_folders = {".claude"},
     .app_folders = {"claude"},
     .window_titles = {"Claude"},
     .color = "#fb923c",
     .cycle = "5h",
     .strengths = "复杂重构 / 架构决策",
     .local = {"复杂重构 / 架构决策", "仅在近 14 天有活跃会话时自动展示，平时可在「添加账号」中按需加入"}},
    {.id = "codex",
     .name = "Codex",
     .watched = true,
     .home_folders = {".codex"},
     .window_titles = {"Codex", "ChatGPT"},
     .color = "#34d399",
     .cycle = "5h",
     .strengths = "快速迭代 / 终端工程",
     .local = {"快速迭代 / 终端工程", ""},
     .other = {"多账号切换备用", "切回该账号或手动校准后可记录实时额度"}},
    {.id = "trae",
     .name = "Trae",
     .watched = true,
     .home_folders = {".trae-cn", ".trae"},  // the Chinese edition first
     .app_folders = {"Trae CN", "Trae"},
     .window_titles = {"Trae CN", "Trae"},
     .color = "#f472b6",
     .cycle = "monthly",
     .strengths = "IDE 多文件协作",
     .local = {"IDE 多文件协作", "从 Trae 本地 storage.json 权益缓存读取（仅读等级，不读凭证）"}},
    {.id = "devin",
     .name = "Devin",
     .watched = true,
     .home_folders = {".devin"},
     .app_folders = {"Devin", "devin"},  // the desktop app's, the command line's
     .window_titles = {"Devin"},
     .color = "#22d3ee",
     .strengths = "异步 PR / 远程重构"},
    {.id = "deepseek_harness",
     .name = "DeepSeek Harness",
     .watched = true,
     .home_folders = {".dsh"},
     .app_folders = {"@deepseek-ai/dsh-desktop"},
     .window_titles = {"DeepSeek Harness"}},
    {.id = "doubao",
     .name = "豆包",
     .watched = true,
     .app_folders = {"Doubao"},
     .window_titles = {"豆包", "Doubao"},
     .color = "#60a5fa",
     .cycle = "daily",
     .local = {"日常对话 / 长文档辅助", "豆包桌面端未在本地写入数字额度，点选加入后可手动记录"}},
    {.id = "doubao_work",
     .name = "豆包工作",
     .watched = true,
     .app_folders = {"DoubaoWork"},
     .window_titles = {"豆包工作", "DoubaoWork"}},
    {.id = "cursor",
     .name = "Cursor",
     .app_folders = {"Cursor"},
     .color = "#a78bfa",
     .cycle = "monthly",
     .local = {"代码补全 / 局部微调", "从 Cursor state.vscdb 本地只读获取当前账号与会员类型"}},
    {.id = "kiro",
     .name = "Kiro",
     .home_folders = {".kiro"},
     .color = "#8b5cf6",
     .cycle = "monthly",
     .local = {"Spec 驱动开发 / AWS 工程", "仅读取 Kiro 本地登录方式与身份目录数量，不读取任何访问令牌"}},
    {.id = "copilot",
     .name = "GitHub Copilot",
     .app_folders = {"Code"},  // Visual Studio Code's
     .color = "#60a5fa",
     .cycle = "monthly",
     .local = {"行内补全 / VS Code 协作", "从 VS Code 本地扩展状态只读发现，不含远程 API 请求"}},
}};

// The profile of a tool named in code: a name that is not in the table fails to compile.
consteval const ToolProfile& tool_profile(std::string_view id) {
    for (const auto& tool : kToolProfiles)
        if (tool.id == id) return tool;
    throw "no such tool profile";
}

// The tools the readers name in code.
inline constexpr const ToolProfile& kClaude = tool_profile("claude");
inline constexpr const ToolProfile& kCodex = tool_profile("codex");
inline constexpr const ToolProfile& kOrca = tool_profile("orca");
inline constexpr const ToolProfile& kAntigravity = tool_profile("antigravity");
inline constexpr const ToolProfile& kWorkBuddy = tool_profile("workbuddy");
inline constexpr const ToolProfile& kTrae = tool_profile("trae");
inline constexpr const ToolProfile& kDevin = tool_profile("devin");
inline constexpr const ToolProfile& kDsh = tool_profile("deepseek_harness");
inline constexpr const ToolProfile& kDoubao = tool_profile("doubao");
inline constexpr const ToolProfile& kDoubaoWork = tool_profile("doubao_work");
inline constexpr const ToolProfile& kKiro = tool_profile("kiro");
inline constexpr const ToolProfile& kCursor = tool_profile("cursor");
inline constexpr const ToolProfile& kCopilot = tool_profile("copilot");

// Any id at run time; none for one the table does not know.
const ToolProfile* find_tool_profile(std::string_view id);

// The watched tools, in list order.
std::span<const ToolProfile> watched_tools();

}  // namespace mizzlet::ai_monitor
