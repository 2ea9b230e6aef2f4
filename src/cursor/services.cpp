#include "cursor/services.hpp"

#include "common/files.hpp"
#include "common/paths.hpp"

namespace mizzlet::cursor {

std::shared_ptr<CursorServices> make_cursor_services(const shell::App& app,
                                                     std::shared_ptr<platform::DesktopCursorSettings> desktop,
                                                     platform::RegistryFaults registry_faults,
                                                     platform::SystemCursorFaults system_faults) {
    auto services = std::make_shared<CursorServices>();
    services->write_file = [](const std::filesystem::path& path, std::string_view bytes) {
        return common::write_file_replacing(path, bytes);
    };
    const auto data = app.app_data_dir();
    // Without a data folder the store has no place and every registry open says so.
    services->registry = std::make_shared<platform::RegistryStore>(data ? *data / kRegistryFileName : std::filesystem::path(),
                                                                   std::move(registry_faults));
    platform::SystemCursorPaths paths;
    if (auto base = common::base_folders()) {
        paths.icons_dir = common::cursor_themes_dir(*base);
        paths.old_icons_dir = common::old_cursor_themes_dir(*base);
    }
    if (data) paths.desktop_backup = *data / kDesktopBackupFileName;
    services->system = std::make_shared<platform::SystemCursors>(
        services->registry, std::move(paths), desktop ? std::move(desktop) : platform::system_desktop_cursor_settings(),
        std::move(system_faults));
    return services;
}

std::shared_ptr<CursorServices> cursor_services(shell::App& app) {
    if (auto services = app.try_state<CursorServices>()) return services;
    // Two first callers may both make one; the first managed wins and both use it.
    app.manage(make_cursor_services(app));
    return app.state<CursorServices>();
}

}  // namespace mizzlet::cursor
