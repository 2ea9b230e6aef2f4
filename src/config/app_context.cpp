#include "config/app_context.hpp"

#include <cstdlib>
#include <string_view>

#include "common/paths.hpp"
#include "platform/gpu.hpp"

namespace mizzlet::config {

// Our folders are named after the identifier.
static_assert(std::string_view(kAppIdentifier) == common::kAppFolderName);

WindowDefinition pet_window_definition() {
    WindowDefinition w;
    w.label = "main";
    w.create = true;
    // Drawn by the processor, the pet starts on its low tier instead of finding out frame by frame.
    w.url = platform::gl_renders_in_software() ? "index.html?perf=low" : "index.html";
    w.title = "Mizzlet";
    w.width = 560;
    w.height = 636;
    w.resizable = false;
    w.focus = false;  // never steal the focus from the window the user works in
    w.focusable = true;
    w.transparent = true;
    w.decorations = false;
    w.shadow = false;
    w.always_on_top = true;
    w.skip_taskbar = true;
    w.drag_drop_enabled = false;  // dropped files go to the page, the web view never opens them
    w.incognito = false;          // local storage survives restarts
    w.zoom_hotkeys_enabled = false;
    return w;
}

AppContext build_app_context(const EmbeddedPageSet& pages) {
    AppContext ctx;
    ctx.identity = Identity{
        "Mizzlet",
        kAppVersion,
        kAppIdentifier,
        "Mizzlet \xe2\x80\x94 Lightweight 3D Desktop Keyboard & Mouse Pet, Animated Cursor Studio & AI Coding "
        "Companion",
        "Osmir",
    };
    ctx.windows.push_back(pet_window_definition());
    auto version = common::parse_semver(kAppVersion);
    if (!version) std::abort();  // a constant of this build; checked by the tests
    ctx.package = PackageInfo{"Mizzlet", *version, "Osmir", ctx.identity.description, "mizzlet"};
    ctx.pages = &pages;
    ctx.permissions = page_capability();
    ctx.updater = update_settings();
    return ctx;
}

}  // namespace mizzlet::config
