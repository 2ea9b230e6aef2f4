// The tray menu, its run-time state (TrayUiState) and the page's sync of it.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ai_monitor/sinks.hpp"
#include "shell/app.hpp"
#include "shell/command_args.hpp"
#include "shell/tray.hpp"

namespace mizzlet::app {

// The disabled version line at the top; its id never acts.
inline constexpr char kTrayHeaderId[] = "header:ver";

// Internal ids of the submenus whose text changes.
inline constexpr char kAiSubmenuId[] = "submenu:ai";
inline constexpr char kSizeSubmenuId[] = "submenu:size";

struct SkinItem {
    const char* skin;
    const char* label;
};
struct ScaleItem {
    double scale;
    const char* id;
    const char* label;
};

extern const std::vector<SkinItem> kTraySkins;
extern const std::vector<ScaleItem> kTrayScales;

// "Launch at Login" for English locales (LC_ALL, LC_MESSAGES, LANG in that order), else "开机自启动".
std::string autostart_menu_label();

// The whole menu in display order; one AI line per built-in monitored tool.
shell::MenuNode build_tray_menu(const std::string& version, const std::string& autostart_label, bool autostart_on);

inline constexpr char kTrayInitialTooltip[] = "Mizzlet · 左键打开控制中心 / 右键托盘菜单";

// The tray's run-time record. Only the main thread touches the menu items: writers on other
// threads post their change and never wait for it while holding a lock.
class TrayUiState {
public:
    explicit TrayUiState(std::shared_ptr<shell::TrayPort> port) : port_(std::move(port)) {}

    // Main thread only.
    void set_checked(const std::string& id, bool checked);
    void set_text(const std::string& id, const std::string& text);
    void set_tooltip(const std::string& text);

    // The AI status publisher's texts. Main thread only (the publisher gets there without
    // holding any lock).
    void apply_ai_texts(const ai_monitor::TrayTexts& texts);

private:
    std::shared_ptr<shell::TrayPort> port_;
};

// The page command: marks and texts from the pet page's state.
shell::CommandResult sync_tray_state(shell::App& app, const shell::CommandCall& call);

// "大小与位置 · " + round(scale × 100) + "%", 0 for a scale that is not a number.
std::string size_submenu_text(double scale);

}  // namespace mizzlet::app
