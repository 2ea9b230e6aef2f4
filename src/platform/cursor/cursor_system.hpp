// Showing our cursors on this desktop and putting the user's back. A pack's role files become
// an Xcursor theme in the XDG data home's icons folder, and that theme becomes the desktop's
// cursor theme (GSettings where the schema exists, the X resource Xcursor.theme) at the pack's
// size. The user's own setting from just before is kept in the settings store first; putting
// the user's cursors back writes it back and removes our themes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "platform/cursor/cursor_desktop.hpp"
#include "platform/cursor/cursor_settings_store.hpp"

namespace mizzlet::platform {

struct SystemCursorPaths {
    std::filesystem::path icons_dir;      // the XDG data home's "icons"
    std::filesystem::path old_icons_dir;  // ~/.icons, where older libXcursor looks: a link there
};

// One role's cursor file (".ani" or ".cur"), by the role's name ("Arrow", "Hand", ...).
struct CursorRoleFile {
    std::string role;
    std::filesystem::path file;
};

// What one part of the desktop's setting (GSettings, X resources) shows, as the guard sees it.
enum class ShownCursorTheme {
    Ours,       // the theme of ours the store says we set
    OlderOurs,  // another theme of ours: left by a job cut short, nobody chose it
    Unnamed,    // no theme named
    Users,      // any other theme: the user's choice
};
struct ShownCursors {
    DesktopCursorPart part = DesktopCursorPart::GSettings;
    ShownCursorTheme theme = ShownCursorTheme::Unnamed;
    std::optional<std::int32_t> size;
};

// The desktop's setting as read once, and what its parts that other programs see show
// (GSettings first).
struct ShownOnDesktop {
    DesktopCursorSetting setting;
    std::vector<ShownCursors> parts;
};

// What a restore did where the desktop still showed ours.
struct WayBack {
    bool written = false;                // a part showed ours and got the kept setting (or the default)
    bool unreadable = false;             // the store's file is damaged: such a part got the desktop's default
    std::optional<std::string> unsaved;  // the store could not be emptied: its error
};

// What keeping the way back found.
enum class Earlier {
    Kept,        // the user's setting, read fresh or kept before
    Unreadable,  // the desktop shows ours and the store's file is damaged: the desktop's default
};
struct KeptEarlier {
    Earlier earlier = Earlier::Kept;
    DesktopCursorSetting seen;  // the desktop as it was read, which a write after must still find
};

// What show() did.
enum class Showing {
    Shown,      // on every part written, but those in `not_shown_on` (one whose write got no answer may yet)
    Overtaken,  // a part had changed since `seen` and was left as it stood
    Nowhere,    // every part that other programs see kept its own value: nothing shows the theme
};
struct Shown {
    Showing showing = Showing::Shown;
    // The parts that kept what they held when they were written (GSettings without a session
    // bus, a locked key): the store keeps them, and a later change there is nobody's choice.
    std::vector<DesktopCursorPart> not_shown_on;
    std::optional<std::string> unsaved;  // the store could not keep which parts those are: its error
};

// Where show() puts our theme.
enum class ShowOn {
    EveryPart,  // an installation: the theme at its size on every part
    // The guard: a part showing the theme stays as it is (its size may be the user's); a part
    // that lost it gets it back, and our size too where the size was ours or none is set.
    PartsThatLostIt,
};

// Not safe to use from two threads at once: the cursor jobs run one at a time (CursorJobs).
class SystemCursors {
public:
    SystemCursors(std::shared_ptr<CursorSettingsStore> store, SystemCursorPaths paths,
                  std::shared_ptr<DesktopCursorSettings> desktop);

    // Keeps what the user has just now as the way back, read fresh from the desktop part by
    // part: what a theme of ours set there (the theme with its size, or the size we set alone)
    // takes the value kept before (without one, the desktop's default); anything else is the
    // user's latest choice, made since. The error names the store's file and the reason (the
    // system's, or a bad value in the file).
    common::Result<KeptEarlier> keep_earlier();

    // Makes the files (a later one for the same role wins) our theme for the folder they lie in,
    // at `size`, named `display_name`, and saves it in the store as ours, the way back kept
    // first; roles without a file come from the user's earlier theme. The desktop is not touched.
    // A failure leaves no new theme behind.
    // A store whose file cannot be read is an error: saving over it would put the desktop's
    // default in place of the way back, unsaid. The error is "{path}: {reason}".
    common::Result<OurCursorTheme> make_theme(const std::vector<CursorRoleFile>& files, std::uint32_t size,
                                              const std::string& display_name);

    // Shows our theme where `on` says, only on the parts that still hold what `seen` says when
    // they are written (never on a part the store says did not show it, for PartsThatLostIt),
    // then reads each back: a part still holding just what it held did not take the write, unless
    // its write got no answer (a settings service that did not answer in time may take it late):
    // such a part counts as showing it until it shows something else (shown_on_desktop). Once a
    // part shows it, our other themes go and the store keeps the parts that did not take it and
    // those that had no answer. A part that holds something else again was changed since by
    // someone: it counts as shown, so the guard takes that change for the user's choice.
    // Before GSettings is written the store marks the write as going out ("writingOn"), and the
    // write's answer takes the mark's place: a store that cannot be marked stops the write, and
    // the error is the store's.
    common::Result<Shown> show(const OurCursorTheme& theme, const DesktopCursorSetting& seen, ShowOn on);

    // Undoes make_theme after a job failed: the store names `before` as ours again (the way back
    // stays) and the theme `made` goes, unless it is `before`'s.
    void unmake_theme(const std::optional<OurCursorTheme>& before, std::string_view made);

    // Writes the kept setting back over what a theme of ours set on each part when it is written
    // (a part showing our theme gets both values, one showing the user's theme the size where it
    // is still the size we set; a part the setting lacks gets the desktop's default; what the
    // user chose since stays), forgets it and removes our themes. A bad value in the store's file
    // is an error, and nothing is written, and so is a file that cannot be read; a store that
    // cannot be emptied after the desktop was written is said in `unsaved`. A part that never
    // showed our theme is left alone unless it shows it now; one whose write of ours got no answer
    // and still shows the kept setting gets it written again, so that it comes after ours (so
    // does one whose write went out as the program ended); while a write of ours may still land
    // late, the kept setting stays in the store (with no theme), so the guard writes it again
    // over ours, never the desktop's default.
    // `our_size`: the size our theme was made at, for when the store no longer says (a damaged
    // file).
    common::Result<WayBack> show_earlier(std::optional<std::uint32_t> our_size = std::nullopt);

    // None: the desktop could not be read. A part that never showed our theme is not among the
    // parts: nothing there is anyone's answer to it; nor is one whose write of ours got no answer
    // while it shows the kept setting. Once such a part shows anything else (ours landed late, or
    // the user chose), the store says it was answered and it counts from then on. A part whose
    // write went out as the program ended counts as it shows: still showing the kept setting, it
    // shows the user's choice, as nobody was told that the pack showed there.
    std::optional<ShownOnDesktop> shown_on_desktop();
    // Deletes our themes and their links but `keep`.
    void prune_themes(std::optional<std::string_view> keep);
    DesktopCursorSettings& desktop() { return *desktop_; }
    CursorSettingsStore& store() { return *store_; }

private:
    // The parts of `ours` that had no answer (or whose write went out as the program ended) and
    // no longer show the kept setting: answered, in the store and in `ours`.
    void settle_unanswered(const DesktopCursorSetting& now, OurCursorTheme& ours);
    // The store's record of our theme `name` as `change` leaves it, saved when it changed
    // (nothing where the store names another theme). The error: the store's.
    common::Result<void> update_theme(std::string_view name, const std::function<void(OurCursorTheme&)>& change);
    std::shared_ptr<CursorSettingsStore> store_;
    SystemCursorPaths paths_;
    std::shared_ptr<DesktopCursorSettings> desktop_;
};

}  // namespace mizzlet::platform
