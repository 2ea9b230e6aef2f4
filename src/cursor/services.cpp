#include "cursor/services.hpp"

#include "common/files.hpp"
#include "common/paths.hpp"

namespace mizzlet::cursor {

std::shared_ptr<CursorServices> make_cursor_services(shell::App& app,
                                                     std::shared_ptr<platform::DesktopCursorSettings> desktop) {
    auto services = std::make_shared<CursorServices>();
    services->write_file = [](const std::filesystem::path& path, std::string_view bytes) {
        return common::write_file_replacing(path, bytes);
    };
    const auto data = app.app_data_dir();
    // Without a data folder the store has no place and every save says so.
    auto store = std::make_shared<platform::CursorSettingsStore>(
        data && !data->empty() ? *data / platform::kCursorSettingsFileName : std::filesystem::path());
    platform::SystemCursorPaths paths;
    if (auto base = common::base_folders()) {
        paths.icons_dir = common::cursor_themes_dir(*base);
        paths.old_icons_dir = common::old_cursor_themes_dir(*base);
    }
    // GSettings belongs to the main thread, whose loop runs: the jobs and the guard ask it there.
    if (!desktop)
        desktop = platform::system_desktop_cursor_settings(
            [&app](const std::function<void()>& work) { return app.run_main(work); });
    services->system =
        std::make_shared<platform::SystemCursors>(std::move(store), std::move(paths), std::move(desktop));
    return services;
}

std::shared_ptr<CursorServices> cursor_services(shell::App& app) {
    if (auto services = app.try_state<CursorServices>()) return services;
    // Two first callers may both make one; the first managed wins and both use it.
    app.manage(make_cursor_services(app));
    return app.state<CursorServices>();
}

}  // namespace mizzlet::cursor
