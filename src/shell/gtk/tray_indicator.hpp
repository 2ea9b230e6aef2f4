// The tray indicator on ayatana-appindicator: a GTK menu built from the plain menu model.
// The indicator has no left-click signal: its secondary activation (middle click) stands in
// for the icon click, and its title carries the tooltip text.
#pragma once

#include <filesystem>
#include <memory>

#include "shell/app.hpp"
#include "shell/tray.hpp"

namespace mizzlet::shell {

// Main thread. `icon_dir` receives the icon image the indicator shows.
Result<std::shared_ptr<TrayPort>> create_tray_indicator(TrayIconDefinition definition,
                                                        const std::filesystem::path& icon_dir);

}  // namespace mizzlet::shell
