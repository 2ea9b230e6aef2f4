// Every file and folder of ours, and the folders they live in: the home folder and the XDG base
// directories. The one place that names them, for the desktop side and the "--mcp" process alike
// (the files inside the data folder are named by their owners: cursor, updater, tray, kelo card).
//
//   config   <config home>/mizzlet/            ai-quotas.json and ai-quotas.lock, kelo-widget.json
//                                              (once ~/.mizzlet/kelo-widget.json), ai-status.json
//                                              (other programs write it; we read it), bridge/
//                                              (mcp.json, mcp-<port>.json, their .curl twins,
//                                              obs.key: read by agents and "--mcp")
//            <config home>/autostart/com.osmir.mizzlet.desktop
//   data     <data home>/com.osmir.mizzlet/    the web views' storage, the cursor packs, their
//                                              state and settings, downloaded updates, the tray
//                                              icon, the last kelo card
//            <data home>/icons/                our Xcursor themes (a link in ~/.icons for older
//                                              libXcursor)
//   cache    <cache home>/com.osmir.mizzlet/   the web views' cache
//   runtime  $XDG_RUNTIME_DIR/com.osmir.mizzlet/  the single-instance lock and socket (in the data
//                                              folder when there is no runtime folder)
// The config places were "~/.config/..." before XDG_CONFIG_HOME counted; unset, they still are.
//
// Only HOME (else the password database) and the XDG variables decide where these are. Nothing
// is cached: tests change the environment between calls.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mizzlet::common {

// HOME; when it is unset, this user's entry in the user database, as GLib does. A HOME that is
// set but empty or relative names no folder: nothing then.
std::optional<std::filesystem::path> home_dir();

// Whether `home` is home_dir(), compared as folders ("/home/u/" is "/home/u"). What the
// environment says about places (the XDG variables) belongs to that home only.
bool is_own_home(const std::filesystem::path& home);

// The XDG base directories below one home folder. An XDG variable counts when it holds an
// absolute path (an empty or relative value is ignored, as the XDG rules say), and only for this
// user's own home folder (is_own_home): for any other one the defaults below it.
struct BaseFolders {
    std::filesystem::path home;
    std::filesystem::path config;  // XDG_CONFIG_HOME, else <home>/.config
    std::filesystem::path data;    // XDG_DATA_HOME, else <home>/.local/share
    std::filesystem::path cache;   // XDG_CACHE_HOME, else <home>/.cache
};
BaseFolders base_folders(const std::filesystem::path& home);
// This user's; nothing without a home folder.
std::optional<BaseFolders> base_folders();

// XDG_RUNTIME_DIR when it holds an absolute path; it has no default.
std::optional<std::filesystem::path> runtime_dir();

// Our folder in the data, cache and runtime folders: the application id.
inline constexpr char kAppFolderName[] = "com.osmir.mizzlet";
// Our folder in the config home, where agents and other programs look for it.
inline constexpr char kConfigFolderName[] = "mizzlet";

// <config home>/mizzlet and what is in it.
std::filesystem::path config_dir(const BaseFolders& base);
std::filesystem::path quota_store_file(const BaseFolders& base);        // ai-quotas.json
std::filesystem::path quota_lock_file(const BaseFolders& base);         // ai-quotas.lock
std::filesystem::path kelo_widget_prefs_file(const BaseFolders& base);  // kelo-widget.json
std::filesystem::path bridge_folder(const BaseFolders& base);           // bridge
// Where programs report tool states, in the order they are looked for: ours, then
// <config home>/tovrin/ai-status.json, where the program's earlier name had it; with a config
// home other than ~/.config, each name below ~/.config after it (tools write there).
std::vector<std::filesystem::path> status_override_files(const BaseFolders& base);
// Where the kelo widget's preferences were before they moved into our config folder:
// <home>/.mizzlet/kelo-widget.json. Read when the new file is missing; never written.
std::filesystem::path old_kelo_widget_prefs_file(const BaseFolders& base);

// <config home>/autostart: the desktop's start-at-login entries, ours among them.
std::filesystem::path autostart_dir(const BaseFolders& base);

// <data home>/com.osmir.mizzlet and <cache home>/com.osmir.mizzlet.
std::filesystem::path app_data_dir(const BaseFolders& base);
std::filesystem::path app_cache_dir(const BaseFolders& base);

// <data home>/icons, where our cursor themes go, and <home>/.icons, where older libXcursor
// looks and a link to each of them goes.
std::filesystem::path cursor_themes_dir(const BaseFolders& base);
std::filesystem::path old_cursor_themes_dir(const BaseFolders& base);

// This user's bridge folder, shared by the desktop instance that writes its endpoint files and
// the "--mcp" processes that read them; "user profile unavailable" without a home folder.
std::expected<std::filesystem::path, std::string> bridge_dir();

// The folder of the single-instance lock and socket: <runtime>/com.osmir.mizzlet, else our data
// folder; nothing without either.
std::optional<std::filesystem::path> instance_dir();

}  // namespace mizzlet::common
