// The application's identity and its one configured window, fixed at build time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/semver.hpp"
#include "config/page_set.hpp"
#include "config/permissions.hpp"
#include "config/update_settings.hpp"
#include "mizzlet_version.hpp"

namespace mizzlet::config {

struct Identity {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string description;
    std::string authors;
};

struct PackageInfo {
    std::string name;
    common::SemVer version;
    std::string authors;
    std::string description;
    std::string short_name;
};

// A window as the shell builds it. Sizes and positions are logical pixels.
struct WindowDefinition {
    std::string label;
    bool create = true;
    std::string url;
    std::string title;
    double width = 800;
    double height = 600;
    std::optional<double> min_width;  // the inner size the user may shrink it to
    std::optional<double> min_height;
    std::optional<double> x;
    std::optional<double> y;
    bool center = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool fullscreen = false;
    bool maximized = false;
    bool focus = true;      // takes the keyboard focus when created
    bool focusable = true;  // may take it later
    bool transparent = false;
    bool decorations = true;
    bool shadow = true;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool skip_taskbar = false;
    bool visible = true;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool drag_drop_enabled = true;  // false: drops reach the page as ordinary DOM events
    bool incognito = false;
    bool zoom_hotkeys_enabled = false;
    // false: the page's layers are painted by the processor, still composited by GL.
    bool gpu_drawing = true;
    // The label of a window whose web process this one's page shares; empty, or no such window:
    // a process of its own. A page kept hidden for the whole run costs far less beside another
    // page than in a process of its own (its libraries, heaps and GL set-up are the process's).
    std::string web_process_of;
};

struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // RGBA, top-down
};

struct AppContext {
    Identity identity;
    std::vector<WindowDefinition> windows;  // the configured ones: only the pet window "main"
    PackageInfo package;
    std::optional<RgbaImage> default_window_icon;
    const EmbeddedPageSet* pages = nullptr;
    PageCapability permissions;
    UpdateSettings updater;
};

inline constexpr char kAppVersion[] = MIZZLET_VERSION;
inline constexpr char kAppIdentifier[] = "com.osmir.mizzlet";

// The pet window "main" as configured.
WindowDefinition pet_window_definition();

AppContext build_app_context(const EmbeddedPageSet& pages);

}  // namespace mizzlet::config
