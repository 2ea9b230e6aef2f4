// The card-like windows as the shell is asked to build them: every field of each definition,
// spelled out, so a change to the shared card builder that moves any window shows here.
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "ai_quota/widgets/kelo_widget.hpp"
#include "ai_quota/widgets/widget_window.hpp"
#include "app/kelo_card.hpp"
#include "app/permission_guide.hpp"
#include "app/pet_menu.hpp"
#include "config/app_context.hpp"

using namespace mizzlet;
using config::WindowDefinition;

namespace {

std::string shown(bool v) { return v ? "true" : "false"; }
std::string shown(double v) { return std::to_string(v); }
std::string shown(const std::optional<double>& v) { return v ? std::to_string(*v) : "none"; }

// Every member of the definition by name, so a failure names the fields that differ.
std::map<std::string, std::string> fields(const WindowDefinition& d) {
    return {
        {"label", d.label},
        {"create", shown(d.create)},
        {"url", d.url},
        {"title", d.title},
        {"width", shown(d.width)},
        {"height", shown(d.height)},
        {"min_width", shown(d.min_width)},
        {"min_height", shown(d.min_height)},
        {"x", shown(d.x)},
        {"y", shown(d.y)},
        {"center", shown(d.center)},
        {"resizable", shown(d.resizable)},
        {"maximizable", shown(d.maximizable)},
        {"minimizable", shown(d.minimizable)},
        {"closable", shown(d.closable)},
        {"fullscreen", shown(d.fullscreen)},
        {"maximized", shown(d.maximized)},
        {"focus", shown(d.focus)},
        {"focusable", shown(d.focusable)},
        {"transparent", shown(d.transparent)},
        {"decorations", shown(d.decorations)},
        {"shadow", shown(d.shadow)},
        {"always_on_top", shown(d.always_on_top)},
        {"always_on_bottom", shown(d.always_on_bottom)},
        {"skip_taskbar", shown(d.skip_taskbar)},
        {"visible", shown(d.visible)},
        {"visible_on_all_workspaces", shown(d.visible_on_all_workspaces)},
        {"content_protected", shown(d.content_protected)},
        {"drag_drop_enabled", shown(d.drag_drop_enabled)},
        {"incognito", shown(d.incognito)},
        {"zoom_hotkeys_enabled", shown(d.zoom_hotkeys_enabled)},
        {"gpu_drawing", shown(d.gpu_drawing)},
        {"web_process_of", d.web_process_of},
    };
}

// Every card's layers are painted by the processor (none draws WebGL). The frameless ones: on a
// clear background, fixed, off the taskbar, hidden until placed or layered.
WindowDefinition frameless(std::string label, std::string url, std::string title, double width, double height,
                           std::optional<double> x, std::optional<double> y, bool focus) {
    WindowDefinition d;
    d.label = std::move(label);
    d.url = std::move(url);
    d.title = std::move(title);
    d.width = width;
    d.height = height;
    d.x = x;
    d.y = y;
    d.decorations = false;
    d.shadow = false;
    d.transparent = true;
    d.resizable = d.maximizable = d.minimizable = false;
    d.skip_taskbar = true;
    d.visible = false;
    d.focus = focus;
    d.gpu_drawing = false;
    return d;
}

// The cards beside the pet: on top, drops left to the page.
WindowDefinition beside_pet(std::string label, std::string url, std::string title, double width, double height,
                            std::optional<double> x, std::optional<double> y, bool focus) {
    WindowDefinition d = frameless(std::move(label), std::move(url), std::move(title), width, height, x, y, focus);
    d.always_on_top = true;
    d.drag_drop_enabled = false;
    return d;
}

// The control centre, built hidden ahead of its first open and kept: in the pet's web process.
WindowDefinition resident(std::string label, std::string url, std::string title, double width, double height,
                          std::optional<double> x, std::optional<double> y) {
    WindowDefinition d = beside_pet(std::move(label), std::move(url), std::move(title), width, height, x, y, true);
    d.web_process_of = "main";
    return d;
}

// The desktop widgets: above, below or among the windows; drops are the web view's.
WindowDefinition widget(std::string label, std::string url, std::string title, double width, double height,
                        std::optional<double> x, std::optional<double> y, bool on_top, bool on_bottom, bool focus) {
    WindowDefinition d = frameless(std::move(label), std::move(url), std::move(title), width, height, x, y, focus);
    d.always_on_top = on_top;
    d.always_on_bottom = on_bottom;
    return d;
}

WindowDefinition kelo_card() {
    WindowDefinition d;
    d.label = "kelo-card";
    d.url = "kelo-card-win.html";
    d.title = "Mizzlet · 今日 Kelo Coding 战报";
    d.width = 800;
    d.height = 624;
    d.resizable = d.minimizable = d.maximizable = false;
    d.always_on_top = true;
    d.skip_taskbar = true;
    d.center = true;
    d.gpu_drawing = false;
    return d;
}

ai_quota::WidgetPrefs prefs(bool on_top, bool compact) {
    ai_quota::WidgetPrefs p;
    p.always_on_top = on_top;
    p.compact = compact;
    return p;
}

}  // namespace

TEST(CardWindows, EachDefinitionIsExactlyTheWindowItOpens) {
    const app::BesidePlace place{{100.5, 40}, {201, 80}};
    const shell::LogicalPosition at{12, 34};
    struct Case {
        const char* name;
        WindowDefinition built;
        WindowDefinition expected;
    } cases[] = {
        {"control centre, placed", app::pet_menu_window_definition(place),
         resident("pet-menu", "pet-menu.html", "Mizzlet · 控制中心", 276, 560, 100.5, 40)},
        {"control centre, no place", app::pet_menu_window_definition(std::nullopt),
         resident("pet-menu", "pet-menu.html", "Mizzlet · 控制中心", 276, 560, std::nullopt, std::nullopt)},
        {"permission guide, placed", app::permission_guide_window_definition(place),
         beside_pet("perm-guide", "perm-guide.html", "Mizzlet · 权限引导", 352, 292, 100.5, 40, false)},
        {"permission guide, no place", app::permission_guide_window_definition(std::nullopt),
         beside_pet("perm-guide", "perm-guide.html", "Mizzlet · 权限引导", 352, 292, std::nullopt, std::nullopt,
                    false)},
        {"daily card", app::kelo_card_window_definition(), kelo_card()},
        {"quota card on top, placed, focused",
         ai_quota::quota_widget_window_definition("card", prefs(true, false), at, true),
         widget("quota-widget", "quota-widget.html?mode=card", "Mizzlet · AI 额度与桌面卡片", 420, 544, 12, 34, false,
                false, true)},
        {"quota card on the desktop, compact",
         ai_quota::quota_widget_window_definition("desktop", prefs(false, true), std::nullopt, false),
         widget("quota-widget", "quota-widget.html?mode=desktop", "Mizzlet · AI 额度与桌面卡片", 420, 264, std::nullopt,
                std::nullopt, false, true, false)},
        {"kelo widget on the desktop",
         ai_quota::kelo_widget_window_definition(prefs(false, false), std::nullopt, false),
         widget("kelo-widget", "kelo-widget.html", "Mizzlet · 今日战况桌面小组件", 412, 324, std::nullopt, std::nullopt,
                false, true, false)},
        {"kelo widget on top, compact, placed", ai_quota::kelo_widget_window_definition(prefs(true, true), at, true),
         widget("kelo-widget", "kelo-widget.html", "Mizzlet · 今日战况桌面小组件", 254, 272, 12, 34, true, false,
                true)},
    };
    for (const auto& c : cases) EXPECT_EQ(fields(c.built), fields(c.expected)) << c.name;
}
