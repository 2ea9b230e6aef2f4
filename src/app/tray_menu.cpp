#include "app/tray_menu.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "ai_monitor/tool_status.hpp"
#include "common/text.hpp"

namespace mizzlet::app {

using shell::MenuNode;
using Kind = shell::MenuNode::Kind;

const std::vector<SkinItem> kTraySkins = {
    {"cat", "小黑"},
    {"didi", "迪莫"},
    {"doll", "帽兜娃娃"},
    {"usagi", "乌萨奇"},
    {"hellokitty", "Hello Kitty"},
    {"rilakkuma", "轻松熊"},
    {"capybara", "水豚噜噜"},
};

const std::vector<ScaleItem> kTrayScales = {
    {0.4, "scale:0.4", "40%"}, {0.5, "scale:0.5", "50%"},    {0.65, "scale:0.65", "65%"}, {0.8, "scale:0.8", "80%"},
    {1.0, "scale:1", "100%"},  {1.25, "scale:1.25", "125%"}, {1.5, "scale:1.5", "150%"},
};

namespace {

MenuNode node(Kind kind, std::string id = {}, std::string label = {}) {
    MenuNode n;
    n.kind = kind;
    n.id = std::move(id);
    n.label = std::move(label);
    return n;
}
MenuNode item(std::string id, std::string label) { return node(Kind::Item, std::move(id), std::move(label)); }
MenuNode check(std::string id, std::string label, bool checked = false) {
    MenuNode n = node(Kind::Check, std::move(id), std::move(label));
    n.checked = checked;
    return n;
}
MenuNode separator() { return node(Kind::Separator); }
MenuNode submenu(std::string id, std::string label, std::vector<MenuNode> children) {
    MenuNode n = node(Kind::Submenu, std::move(id), std::move(label));
    n.children = std::move(children);
    return n;
}

}  // namespace

std::string autostart_menu_label() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* raw = std::getenv(name);
        if (raw == nullptr || !common::is_valid_utf8(raw)) continue;
        std::string value(common::trim_unicode(raw));
        if (value.empty() || value == "C" || value == "POSIX") continue;
        for (char& c : value)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        bool english = value == "en" || (value.size() > 2 && (value.starts_with("en_") || value.starts_with("en-")));
        return english ? "Launch at Login" : "开机自启动";
    }
    return "开机自启动";
}

MenuNode build_tray_menu(const std::string& version, const std::string& autostart_label, bool autostart_on) {
    MenuNode header = item(kTrayHeaderId, "Mizzlet v" + version);
    header.enabled = false;

    std::vector<MenuNode> ai = {check("toggle:ai", "开启 AI 进度提醒", true), separator()};
    for (const auto& tool : ai_monitor::ai_tool_table())
        ai.push_back(item("ai:focus:" + std::string(tool.id), "○ " + std::string(tool.name)));

    std::vector<MenuNode> skins;
    for (const auto& s : kTraySkins)
        skins.push_back(check(std::string("skin:") + s.skin, s.label, std::string(s.skin) == "capybara"));
    skins.push_back(separator());
    skins.push_back(item("action:workshop-open", "打开 3D 角色创意工坊"));
    skins.push_back(item("action:workshop-paste", "粘贴工坊链接导入角色"));
    skins.push_back(item("action:theme-import", "导入本地角色 / 主题文件 (.json)"));

    std::vector<MenuNode> sizes;
    for (const auto& s : kTrayScales) sizes.push_back(check(s.id, s.label, s.scale == 1.0));
    sizes.push_back(separator());
    sizes.push_back(item("action:recenter", "回到屏幕右下角"));

    MenuNode peek = check("toggle:peek", "贴边躲猫猫");
    peek.accelerator = "CmdOrCtrl+Shift+H";
    MenuNode quit = item("action:quit", "退出 Mizzlet");
    quit.accelerator = "CmdOrCtrl+Shift+Q";

    return submenu(
        "menu", "",
        {
            header,
            item("action:open-menu", "打开控制中心面板"),
            separator(),
            item("action:kelo-card", "生成今日 Kelo 战报（一键晒图）"),
            submenu("submenu:widgets", "桌面小组件",
                    {
                        item("action:quota-widget", "AI 额度小组件（规划防浪费）"),
                        item("action:kelo-widget-desktop", "今日战况小组件（实时算成果）"),
                        item("action:both-widgets-desktop", "双小组件同屏显示"),
                        separator(),
                        item("action:widget-guide", "小组件外观与贴桌设置"),
                        item("action:close-desktop-widgets", "关闭全部桌面小组件"),
                    }),
            submenu(kAiSubmenuId, "AI 对话进度", std::move(ai)),
            separator(),
            submenu("submenu:skins", "切换宠物", std::move(skins)),
            submenu("submenu:cursor", "鼠标指针美化",
                    {
                        item("action:cursor-studio", "打开鼠标指针工坊（水豚噜噜 / 轻松熊 / Kitty / 乌萨奇）"),
                        item("action:cursor-restore", "恢复默认鼠标指针"),
                    }),
            submenu(kSizeSubmenuId, "大小与位置 · 100%", std::move(sizes)),
            peek,
            separator(),
            check("toggle:keyboard", "显示键盘", true),
            check("toggle:privacy", "隐私模式"),
            check("toggle:sfx", "治愈音效"),
            check("toggle:lock", "点击穿透"),
            separator(),
            submenu("submenu:tools", "更多工具",
                    {
                        item("action:obs-copy", "复制 OBS 透明源"),
                        item("action:mcp-copy", "复制 MCP 配置"),
                        separator(),
                        item("action:github", "GitHub 开源主页 · 点 Star"),
                    }),
            separator(),
            check("toggle:autostart", autostart_label, autostart_on),
            item("action:update", "检查更新"),
            quit,
        });
}

void TrayUiState::set_checked(const std::string& id, bool checked) { port_->set_checked(id, checked); }
void TrayUiState::set_text(const std::string& id, const std::string& text) { port_->set_text(id, text); }
void TrayUiState::set_tooltip(const std::string& text) { port_->set_tooltip(text); }

void TrayUiState::apply_ai_texts(const ai_monitor::TrayTexts& texts) {
    for (const auto& line : texts.lines) set_text("ai:focus:" + line.tool_id, line.text);
    set_text(kAiSubmenuId, texts.heading);
    set_tooltip(texts.tooltip);
}

std::string size_submenu_text(double scale) {
    long long percent = 0;
    if (!std::isnan(scale)) {
        double r = std::round(scale * 100);
        constexpr double lo = std::numeric_limits<std::int32_t>::min();
        constexpr double hi = std::numeric_limits<std::int32_t>::max();
        percent = static_cast<long long>(std::clamp(r, lo, hi));
    }
    return fmt::format("大小与位置 · {}%", percent);
}

shell::CommandResult sync_tray_state(shell::App& app, const shell::CommandCall& call) {
    shell::CommandArgs args(call);
    auto skin = args.text("skin");
    if (!skin) return std::unexpected(skin.error());
    auto scale = args.number("scale");
    if (!scale) return std::unexpected(scale.error());
    auto keyboard = args.boolean("keyboard");
    if (!keyboard) return std::unexpected(keyboard.error());
    auto privacy = args.boolean("privacy");
    if (!privacy) return std::unexpected(privacy.error());
    auto sfx = args.optional_boolean("sfx");
    if (!sfx) return std::unexpected(sfx.error());
    auto peeking = args.optional_boolean("peeking");
    if (!peeking) return std::unexpected(peeking.error());
    auto locked = args.boolean("locked");
    if (!locked) return std::unexpected(locked.error());
    auto permission = args.boolean("permission");
    if (!permission) return std::unexpected(permission.error());
    auto ai_enabled = args.optional_boolean("aiEnabled");
    if (!ai_enabled) return std::unexpected(ai_enabled.error());
    auto autostart_label = args.optional_text("autostartLabel");
    if (!autostart_label) return std::unexpected(autostart_label.error());
    auto update_version = args.optional_text("updateVersion");
    if (!update_version) return std::unexpected(update_version.error());
    auto update_label = args.optional_text("updateLabel");
    if (!update_label) return std::unexpected(update_label.error());

    auto tray = app.try_state<TrayUiState>();
    if (!tray) return nullptr;  // no tray yet: nothing to change
    auto blank = [](const std::optional<std::string>& s) { return !s || common::trim_unicode(*s).empty(); };
    std::string update_text = !blank(*update_label) ? **update_label
                              : *update_version     ? "升级到 v" + **update_version
                                                    : std::string("检查更新");
    // A main-mode command already runs on the main thread, the only one that touches items.
    app.run_main([&] {
        for (const auto& s : kTraySkins) tray->set_checked(std::string("skin:") + s.skin, *skin == s.skin);
        for (const auto& s : kTrayScales) tray->set_checked(s.id, std::abs(s.scale - *scale) < 0.005);
        tray->set_checked("toggle:keyboard", *keyboard);
        tray->set_checked("toggle:privacy", *privacy);
        if (*sfx) tray->set_checked("toggle:sfx", **sfx);
        if (*peeking) tray->set_checked("toggle:peek", **peeking);
        tray->set_checked("toggle:lock", *locked);
        if (*ai_enabled) tray->set_checked("toggle:ai", **ai_enabled);
        tray->set_text(kSizeSubmenuId, size_submenu_text(*scale));
        if (!blank(*autostart_label)) tray->set_text("toggle:autostart", **autostart_label);
        tray->set_text("action:update", update_text);
    });
    return nullptr;
}

}  // namespace mizzlet::app
