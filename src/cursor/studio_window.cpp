#include "cursor/studio_window.hpp"

#include <fmt/format.h>

namespace mizzlet::cursor {

using nlohmann::json;

config::WindowDefinition cursor_studio_window_definition() {
    config::WindowDefinition d;
    d.label = kStudioLabel;
    d.url = "cursor-studio.html";
    d.title = "Mizzlet · 鼠标指针美化";
    d.width = 940;
    d.height = 720;
    d.min_width = 760;
    d.min_height = 580;
    d.center = true;
    d.focus = true;
    return d;
}

common::Result<void> open_cursor_studio_window(shell::App& app) {
    if (auto window = app.get_window(kStudioLabel)) {
        // A studio left minimised or behind other windows comes back where it can be seen.
        (void)window->unminimize();
        (void)window->show();
        (void)window->center();
        (void)window->set_focus();
        return {};
    }
    auto built = app.create_window(cursor_studio_window_definition());
    if (!built) return std::unexpected(fmt::format("无法打开鼠标美化窗口: {}", built.error()));
    (void)(*built)->show();
    (void)(*built)->set_focus();
    return {};
}

namespace {

shell::CommandResult open_cursor_studio(shell::App& app, const shell::CommandCall&) {
    if (auto opened = open_cursor_studio_window(app); !opened) return std::unexpected(json(opened.error()));
    return nullptr;
}

}  // namespace

std::vector<shell::CommandEntry> studio_window_commands() {
    return {{"open_cursor_studio", shell::CommandMode::Task, open_cursor_studio}};
}

void open_cursor_studio_from_tray(shell::App& app) {
    app.runtime().spawn([&app] { (void)open_cursor_studio_window(app); });
}

}  // namespace mizzlet::cursor
