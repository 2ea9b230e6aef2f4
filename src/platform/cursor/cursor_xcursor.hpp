// What the desktop shows of an installed cursor scheme: the Windows cursor files of a pack read
// back (animated ".ani" and one-image ".cur" files carrying PNG frames) and written as an
// Xcursor theme, one file per role under the names X and GTK ask for, the other names of a
// role as links to it. The files are written with libXcursor, each by a replacing move.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace mizzlet::platform {

// One frame of a Windows cursor file: the PNG as stored, its hotspot and how long it shows.
struct CursorFileFrame {
    std::string png;
    std::uint16_t hot_x = 0;
    std::uint16_t hot_y = 0;
    std::uint32_t delay_ms = 0;
};

// Reads a RIFF "ACON" animated cursor (display rate from "anih", per-frame rates from "rate",
// frame order from "seq ") or a plain ".cur" file (one frame). Frames must be PNG images; a
// truncated or malformed file is an error, never a read past its end.
common::Result<std::vector<CursorFileFrame>> read_windows_cursor_frames(std::string_view bytes);

// A decoded image: premultiplied ARGB pixels, row by row, as Xcursor stores them.
struct ArgbImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> pixels;
};

// Frames larger than this on either side are refused (a cursor is never that large).
inline constexpr std::uint32_t kMaxCursorImageSide = 1024;

common::Result<ArgbImage> decode_png_argb(std::string_view png);

// One Xcursor file: every frame at `nominal_size`, hotspots held inside the image.
common::Result<std::string> encode_xcursor(std::span<const CursorFileFrame> frames, std::uint32_t nominal_size);

// The Xcursor names of a cursor role ("Arrow", "Hand", ...): the first is the file,
// the others link to it. Nothing for a name that is not one of the 17 roles.
struct XcursorRoleNames {
    std::string_view value_name;
    std::span<const std::string_view> names;
};
std::span<const XcursorRoleNames> xcursor_role_names();
const XcursorRoleNames* xcursor_names_for(std::string_view value_name);

struct XcursorRole {
    std::string_view value_name;
    std::vector<CursorFileFrame> frames;  // empty: the role has no file in this theme
};

struct XcursorThemeInfo {
    std::string display_name;             // index.theme Name
    std::optional<std::string> inherits;  // where roles without a file come from
    std::uint32_t nominal_size = 32;
};

// Writes (or rewrites) the theme folder: index.theme and cursors/ with the roles' files and
// links. A role without frames loses its names in the folder. The index marks the folder as
// ours, which is what prune_xcursor_themes looks for.
common::Result<void> write_xcursor_theme(const std::filesystem::path& theme_dir, const XcursorThemeInfo& info,
                                         std::span<const XcursorRole> roles);

// Themes of ours are folders named "mizzlet-..." whose index.theme carries our mark (written
// first, removed last), or that are empty.
inline constexpr char kOurThemePrefix[] = "mizzlet-";
bool is_our_xcursor_theme(const std::filesystem::path& dir);

// Deletes our theme folders in `icons_dir` but `keep` (a folder holding only a temporary index
// its writer left is ours too); anything else there is never touched.
void prune_xcursor_themes(const std::filesystem::path& icons_dir, std::optional<std::string_view> keep);

// Deletes the one theme of ours named `name` in `icons_dir`, and its link of ours in `link_dir`
// (none: no links); anything that is not ours stays.
void remove_xcursor_theme(const std::filesystem::path& icons_dir, const std::filesystem::path& link_dir,
                          std::string_view name);

// libXcursor before 1.2.2 (Debian 12's) looks in ~/.icons, not in the data home's icons folder:
// the theme gets a link there under its own name. A folder or file of that name that is not a
// link of ours is left alone (the error says so).
common::Result<void> link_xcursor_theme(const std::filesystem::path& link_dir, const std::filesystem::path& theme_dir);

// Deletes the links of ours in `link_dir` (named "mizzlet-..." and pointing into `icons_dir`)
// but `keep`, and the temporaries of ours a link cut short left; anything else there is never
// touched.
void prune_xcursor_theme_links(const std::filesystem::path& link_dir, const std::filesystem::path& icons_dir,
                               std::optional<std::string_view> keep);

}  // namespace mizzlet::platform
