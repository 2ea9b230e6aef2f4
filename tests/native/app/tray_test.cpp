#include <functional>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "app/dispatcher.hpp"
#include "app/setup.hpp"
#include "app/tray_events.hpp"
#include "app/tray_menu.hpp"
#include "bridge/pet_commands.hpp"
#include "support/fake_app.hpp"
#include "support/fake_tray.hpp"
#include "support/temp_dir.hpp"
#include "mizzlet_version.hpp"

using namespace mizzlet;
using nlohmann::json;
using shell::MenuNode;
using test_support::ScopedEnv;

namespace {

// One line per node: depth, kind, id, label, marks.
void flatten(const MenuNode& node, int depth, std::vector<std::string>& out) {
    for (const auto& c : node.children) {
        const char* kind = c.kind == MenuNode::Kind::Item      ? "item"
                           : c.kind == MenuNode::Kind::Check   ? "check"
                           : c.kind == MenuNode::Kind::Submenu ? "submenu"
                                                               : "---";
        std::string line = std::string(depth * 2, ' ') + kind;
        if (c.kind != MenuNode::Kind::Separator) line += " " + c.id + " " + c.label;
        if (c.checked) line += " [x]";
        if (!c.enabled) line += " (disabled)";
        if (!c.accelerator.empty()) line += " <" + c.accelerator + ">";
        out.push_back(line);
        if (c.kind == MenuNode::Kind::Submenu) flatten(c, depth + 1, out);
    }
}

}  // namespace

TEST(TrayMenu, FullTreeInDisplayOrder) {
    std::vector<std::string> lines;
    flatten(app::build_tray_menu(MIZZLET_VERSION, "开机自启动", true), 0, lines);
    const std::vector<std::string> expected = {
        "item header:ver Mizzlet v" MIZZLET_VERSION " (disabled)",
        "item action:open-menu 打开控制中心面板",
        "---",
        "item action:kelo-card 生成今日 Kelo 战报（一键晒图）",
        "submenu submenu:widgets 桌面小组件",
        "  item action:quota-widget AI 额度小组件（规划防浪费）",
        "  item action:kelo-widget-desktop 今日战况小组件（实时算成果）",
        "  item action:both-widgets-desktop 双小组件同屏显示",
        "  ---",
        "  item action:widget-guide 小组件外观与贴桌设置",
        "  item action:close-desktop-widgets 关闭全部桌面小组件",
        "submenu submenu:ai AI 对话进度",
        "  check toggle:ai 开启 AI 进度提醒 [x]",
        "  ---",
        "  item ai:focus:orca ○ Orca",
        "  item ai:focus:antigravity ○ Antigravity",
        "  item ai:focus:workbuddy ○ WorkBuddy",
        "  item ai:focus:claude ○ Claude Code",
        "  item ai:focus:codex ○ Codex",
        "  item ai:focus:trae ○ Trae",
        "  item ai:focus:devin ○ Devin",
        "  item ai:focus:deepseek_harness ○ DeepSeek Harness",
        "  item ai:focus:doubao ○ 豆包",
        "  item ai:focus:doubao_work ○ 豆包工作",
        "---",
        "submenu submenu:skins 切换宠物",
        "  check skin:cat 小黑",
        "  check skin:didi 迪莫",
        "  check skin:doll 帽兜娃娃",
        "  check skin:usagi 乌萨奇",
        "  check skin:hellokitty Hello Kitty",
        "  check skin:rilakkuma 轻松熊",
        "  check skin:capybara 水豚噜噜 [x]",
        "  ---",
        "  item action:workshop-open 打开 3D 角色创意工坊",
        "  item action:workshop-paste 粘贴工坊链接导入角色",
        "  item action:theme-import 导入本地角色 / 主题文件 (.json)",
        "submenu submenu:cursor 鼠标指针美化",
        "  item action:cursor-studio 打开鼠标指针工坊（水豚噜噜 / 轻松熊 / Kitty / 乌萨奇）",
        "  item action:cursor-restore 恢复默认鼠标指针",
        "submenu submenu:size 大小与位置 · 100%",
        "  check scale:0.4 40%",
        "  check scale:0.5 50%",
        "  check scale:0.65 65%",
        "  check scale:0.8 80%",
        "  check scale:1 100% [x]",
        "  check scale:1.25 125%",
        "  check scale:1.5 150%",
        "  ---",
        "  item action:recenter 回到屏幕右下角",
        "check toggle:peek 贴边躲猫猫 <CmdOrCtrl+Shift+H>",
        "---",
        "check toggle:keyboard 显示键盘 [x]",
        "check toggle:privacy 隐私模式",
        "check toggle:sfx 治愈音效",
        "check toggle:lock 点击穿透",
        "---",
        "submenu submenu:tools 更多工具",
        "  item action:obs-copy 复制 OBS 透明源",
        "  item action:mcp-copy 复制 MCP 配置",
        "  ---",
        "  item action:github GitHub 开源主页 · 点 Star",
        "---",
        "check toggle:autostart 开机自启动 [x]",
        "item action:update 检查更新",
        "item action:quit 退出 Mizzlet <CmdOrCtrl+Shift+Q>",
    };
    EXPECT_EQ(lines, expected);
}

TEST(TrayMenu, StartAtLoginLabelFollowsTheLocale) {
    struct Case {
        const char *lc_all, *lc_messages, *lang, *label;
    } cases[] = {
        {nullptr, nullptr, "en_US.UTF-8", "Launch at Login"}, {"C", nullptr, "zh_CN.UTF-8", "开机自启动"},
        {"EN", nullptr, nullptr, "Launch at Login"},          {nullptr, nullptr, nullptr, "开机自启动"},
        {"  ", "POSIX", "en-GB", "Launch at Login"},          {nullptr, "english", nullptr, "开机自启动"},
        {nullptr, "en", "zh_CN", "Launch at Login"},          {"fr_FR", nullptr, "en_US", "开机自启动"},
    };
    for (const auto& c : cases) {
        ScopedEnv a("LC_ALL", c.lc_all), m("LC_MESSAGES", c.lc_messages), l("LANG", c.lang);
        EXPECT_EQ(app::autostart_menu_label(), c.label)
            << (c.lc_all ? c.lc_all : "-") << "/" << (c.lc_messages ? c.lc_messages : "-") << "/"
            << (c.lang ? c.lang : "-");
    }
}

namespace {

struct TrayFixture {
    test_support::FakeApp app;
    std::shared_ptr<test_support::FakeTray> tray = std::make_shared<test_support::FakeTray>();
    TrayFixture() { app.manage(std::make_shared<app::TrayUiState>(tray)); }

    shell::CommandResult sync(json args) {
        shell::CommandResult result;
        shell::Reply reply([&](bool ok, json v) { result = ok ? shell::CommandResult(v) : std::unexpected(v); });
        EXPECT_TRUE(
            app::dispatch_command(app, shell::CommandCall{"sync_tray_state", std::move(args), false, "main", reply}));
        return result;
    }
};

json base_state() {
    return {{"skin", "capybara"}, {"scale", 1.0},    {"keyboard", true},
            {"privacy", false},   {"locked", false}, {"permission", true}};
}

}  // namespace

TEST(TrayMenu, SyncSetsMarksAndTexts) {
    TrayFixture f;
    ASSERT_TRUE(f.sync(base_state()));
    for (const auto& s : app::kTraySkins)
        EXPECT_EQ(f.tray->checks.at(std::string("skin:") + s.skin), std::string(s.skin) == "capybara");
    for (const auto& s : app::kTrayScales) EXPECT_EQ(f.tray->checks.at(s.id), std::string(s.id) == "scale:1");
    EXPECT_EQ(f.tray->texts.at("submenu:size"), "大小与位置 · 100%");
    EXPECT_EQ(f.tray->texts.at("action:update"), "检查更新");
    EXPECT_TRUE(f.tray->checks.at("toggle:keyboard"));
    EXPECT_FALSE(f.tray->checks.count("toggle:sfx") || f.tray->checks.count("toggle:peek") ||
                 f.tray->checks.count("toggle:ai"));
    EXPECT_FALSE(f.tray->texts.count("toggle:autostart"));

    json s = base_state();
    s["skin"] = "nobody";
    s["scale"] = 0.654;
    s["sfx"] = true;
    s["peeking"] = nullptr;
    s["aiEnabled"] = false;
    s["autostartLabel"] = " Launch ";
    s["updateLabel"] = "   ";
    s["updateVersion"] = "1.7.0";
    ASSERT_TRUE(f.sync(s));
    for (const auto& sk : app::kTraySkins) EXPECT_FALSE(f.tray->checks.at(std::string("skin:") + sk.skin));
    EXPECT_TRUE(f.tray->checks.at("scale:0.65"));
    EXPECT_EQ(f.tray->texts.at("submenu:size"), "大小与位置 · 65%");
    EXPECT_TRUE(f.tray->checks.at("toggle:sfx"));
    EXPECT_FALSE(f.tray->checks.count("toggle:peek"));
    EXPECT_FALSE(f.tray->checks.at("toggle:ai"));
    EXPECT_EQ(f.tray->texts.at("toggle:autostart"), " Launch ");
    EXPECT_EQ(f.tray->texts.at("action:update"), "升级到 v1.7.0");

    s["scale"] = 0.7;
    s["updateLabel"] = "立即升级";
    ASSERT_TRUE(f.sync(s));
    for (const auto& sc : app::kTrayScales) EXPECT_FALSE(f.tray->checks.at(sc.id));
    EXPECT_EQ(f.tray->texts.at("submenu:size"), "大小与位置 · 70%");
    EXPECT_EQ(f.tray->texts.at("action:update"), "立即升级");
    EXPECT_EQ(app::size_submenu_text(NAN), "大小与位置 · 0%");
    EXPECT_EQ(app::size_submenu_text(1e12), "大小与位置 · 2147483647%");
    EXPECT_EQ(app::size_submenu_text(0.625), "大小与位置 · 63%");
}

TEST(TrayMenu, SyncFailsWholeOnAMissingOrWrongArgument) {
    TrayFixture f;
    for (const char* key : {"skin", "scale", "keyboard", "privacy", "locked", "permission"}) {
        json s = base_state();
        s.erase(key);
        auto r = f.sync(s);
        ASSERT_FALSE(r) << key;
        EXPECT_EQ(
            r.error(),
            fmt::format(
                "invalid args `{}` for command `sync_tray_state`: command sync_tray_state missing required key {}", key,
                key));
    }
    json s = base_state();
    s["updateVersion"] = 17;
    EXPECT_FALSE(f.sync(s));
    EXPECT_TRUE(f.tray->checks.empty() && f.tray->texts.empty());

    test_support::FakeApp no_tray;  // before the tray exists nothing changes and nothing fails
    shell::CommandResult result;
    shell::Reply reply([&](bool ok, json v) { result = ok ? shell::CommandResult(v) : std::unexpected(v); });
    ASSERT_TRUE(
        app::dispatch_command(no_tray, shell::CommandCall{"sync_tray_state", base_state(), false, "main", reply}));
    EXPECT_TRUE(result);
}

TEST(TrayEvents, EveryIdRoutesWhereItBelongs) {
    int watchdogs = 0;
    std::vector<std::string> acted;
    auto note = [&](const char* what) { return [&acted, what](shell::App&) { acted.push_back(what); }; };
    auto fill = [&](app::TrayActions& actions) {
        actions.toggle_autostart = note("autostart");
        actions.cursor_restore = note("cursor-restore");
        actions.open_updater = note("updater");
        actions.open_kelo_widget = note("kelo-widget");
        actions.open_quota_widget = note("quota-widget");
        actions.open_both_widgets = note("both-widgets");
        actions.open_cursor_studio = note("cursor-studio");
        actions.open_allowed_url = [&](shell::App&, std::string_view url) {
            acted.push_back("url " + std::string(url));
        };
        actions.focus_ai_tool = [&](shell::App&, std::string_view tool) {
            acted.push_back("focus '" + std::string(tool) + "'");
        };
    };

    std::vector<std::string> ids;
    std::function<void(const MenuNode&)> collect = [&](const MenuNode& n) {
        for (const auto& c : n.children) {
            if (c.kind == MenuNode::Kind::Item || c.kind == MenuNode::Kind::Check) ids.push_back(c.id);
            collect(c);
        }
    };
    collect(app::build_tray_menu(MIZZLET_VERSION, "x", false));
    ids.push_back("ai:focus:");
    ids.push_back("something:else");

    const std::map<std::string, std::vector<std::string>> native = {
        {"toggle:autostart", {"autostart"}},
        {"action:cursor-restore", {"cursor-restore"}},
        {"action:github", {"url https://github.com/osmir/mizzlet"}},
        {"action:update", {"updater"}},
        {"action:kelo-widget-desktop", {"kelo-widget"}},
        {"action:quota-widget", {"quota-widget"}},
        {"action:both-widgets-desktop", {"both-widgets"}},
        {"action:cursor-studio", {"cursor-studio"}},
        {"action:workshop-open", {"url https://mizzlet.app/workshop"}},
        {"action:close-desktop-widgets", {}},
        {"action:quit", {}},
        {"header:ver", {}},
        {"ai:focus:orca", {"focus 'orca'"}},
        {"ai:focus:doubao_work", {"focus 'doubao_work'"}},
        {"ai:focus:", {"focus ''"}},
    };
    for (const auto& id : ids) {
        test_support::FakeApp app;
        app::manage_app_states(app, [&] { ++watchdogs; });
        fill(*app.state<app::TrayActions>());
        (void)bridge::take_pet_commands(app);  // the pet page listens
        auto widget = app.add_window("quota-widget");
        acted.clear();
        app::handle_tray_menu_event(app, id);
        auto events = app.emitted();
        bool is_ai = id.starts_with("ai:focus:");
        if (auto n = native.find(id); n != native.end() || is_ai) {
            if (n != native.end()) {
                EXPECT_EQ(acted, n->second) << id;
            } else {
                EXPECT_EQ(acted, std::vector<std::string>{"focus '" + id.substr(9) + "'"}) << id;
            }
            bool forwarded = false;
            for (const auto& e : events) forwarded |= e.name == "pet-command";
            EXPECT_FALSE(forwarded) << id << " must not reach the page";
        } else {
            ASSERT_EQ(events.size(), 1u) << id;
            EXPECT_EQ(events[0].target, "");
            EXPECT_EQ(events[0].name, "pet-command");
            EXPECT_EQ(events[0].payload, id);
        }
        if (id == "action:github") {
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].target, "main");
            EXPECT_EQ(events[0].name, "github-opened");
            EXPECT_EQ(events[0].payload, true);
        }
        if (id == "action:close-desktop-widgets") {
            EXPECT_EQ(widget->calls, std::vector<std::string>{"close"});
        }
        if (id == "action:quit") {
            EXPECT_EQ(app.exit_requests, std::vector<int>{0});
        }
    }
    EXPECT_EQ(watchdogs, 1);
}

// The tray and the peek shortcut, in the first seconds of a slow start: what they send before the
// pet page listens reaches it, in order, once it takes its commands; later ones go out at once.
TEST(TrayEvents, PetCommandsWaitForThePageToListen) {
    test_support::FakeApp app;
    app::manage_app_states(app, [] {});
    const auto bindings = app::default_shortcut_bindings();
    const auto press_peek = [&] {
        app::handle_global_shortcut(app, bindings, *bindings.peek, app::ShortcutState::Pressed);
    };
    app::handle_tray_menu_event(app, "action:open-menu");
    press_peek();
    app::handle_tray_menu_event(app, "toggle:keyboard");
    EXPECT_TRUE(app.emitted().empty());
    EXPECT_EQ(bridge::take_pet_commands(app),
              (std::vector<json>{"action:open-menu", "toggle:peek", "toggle:keyboard"}));
    EXPECT_TRUE(bridge::take_pet_commands(app).empty());
    app::handle_tray_menu_event(app, "action:open-menu");
    press_peek();
    std::vector<json> sent;
    for (const auto& e : app.emitted())
        if (e.name == "pet-command") sent.push_back(e.payload);
    EXPECT_EQ(sent, (std::vector<json>{"action:open-menu", "toggle:peek"}));
}

TEST(TrayEvents, APageThatNeverListensIsKeptTheNewestCommands) {
    test_support::FakeApp app;
    app::manage_app_states(app, [] {});
    for (std::size_t i = 0; i < bridge::kMaxHeldPetCommands + 3; ++i)
        app::handle_tray_menu_event(app, "scale:" + std::to_string(i));
    auto held = bridge::take_pet_commands(app);
    ASSERT_EQ(held.size(), bridge::kMaxHeldPetCommands);
    EXPECT_EQ(held.front(), "scale:3");
    EXPECT_EQ(held.back(), "scale:" + std::to_string(bridge::kMaxHeldPetCommands + 2));
}

TEST(Shortcuts, ParseAndHandle) {
    int watchdogs = 0;
    auto quit = app::parse_shortcut("CommandOrControl+Shift+Q");
    ASSERT_TRUE(quit);
    EXPECT_EQ(app::gtk_accelerator(*quit), "<Ctrl><Shift>Q");
    EXPECT_EQ(app::gtk_accelerator(*app::parse_shortcut("Alt+F4")), "<Alt>F4");
    for (const char* bad : {"", "Shift+", "CommandOrControl+Shift", "Hyper+Q", "Ctrl++Q", "Ctrl+F99"})
        EXPECT_FALSE(app::parse_shortcut(bad)) << bad;

    auto bindings = app::default_shortcut_bindings();
    auto peek = *app::parse_shortcut("CommandOrControl+Shift+H");
    test_support::FakeApp app;
    app::manage_app_states(app, [&] { ++watchdogs; });
    (void)bridge::take_pet_commands(app);  // the pet page listens
    app::handle_global_shortcut(app, bindings, peek, app::ShortcutState::Released);
    EXPECT_TRUE(app.emitted().empty());
    app::handle_global_shortcut(app, bindings, peek, app::ShortcutState::Pressed);
    ASSERT_EQ(app.emitted().size(), 1u);
    EXPECT_EQ(app.emitted()[0].name, "pet-command");
    EXPECT_EQ(app.emitted()[0].payload, "toggle:peek");
    app::handle_global_shortcut(app, app::ShortcutBindings{}, *quit, app::ShortcutState::Pressed);
    EXPECT_TRUE(app.exit_requests.empty());  // an empty combination matches nothing
    app::handle_global_shortcut(app, bindings, *quit, app::ShortcutState::Pressed);
    EXPECT_EQ(app.exit_requests, std::vector<int>{0});
    EXPECT_EQ(watchdogs, 1);
}
