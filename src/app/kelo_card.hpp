// The daily card: the pet page renders the poster and hands it over as a PNG data URL; here it
// becomes the cache file "kelo-card-latest.png" in the app data folder and the one pending
// card, shown in the card window "kelo-card", copied to the clipboard, saved to the user's
// Desktop (else Downloads, else the app data folder) or rendered again on the page's request.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "config/app_context.hpp"
#include "shell/app.hpp"
#include "shell/command_table.hpp"

namespace mizzlet::app {

inline constexpr char kKeloCardLabel[] = "kelo-card";
inline constexpr char kKeloCardCacheName[] = "kelo-card-latest.png";

struct KeloCard {
    std::string data_url;
    std::string filename;  // sanitised
    std::string date;
    std::string summary;
    std::string caption;
    std::string poster_theme;  // "light" or "dark"
    std::string angle_label;
    std::string temp_path;
    std::optional<std::string> saved_path;
    // Which card this is: a save only marks the card it read, never one stored after it.
    std::uint64_t sequence = 0;
};

// The form the pages receive: the members above in that order, without the sequence.
nlohmann::ordered_json kelo_card_json(const KeloCard& card);

// The folders a saved card may go to, in order of preference; nothing where the desktop names
// none.
struct SaveFolders {
    std::optional<std::filesystem::path> desktop;
    std::optional<std::filesystem::path> downloads;
    std::optional<std::filesystem::path> app_data;
};

// What the commands reach outside the process. Tests put fakes here.
struct KeloCardDesk {
    std::function<common::Result<void>(const std::filesystem::path&)> set_clipboard_image;
    std::function<common::Result<void>(const std::string&)> reveal;
    std::function<SaveFolders(shell::App&)> save_folders;
};

// The managed slot for at most one card, with the desk it works with.
struct PendingKeloCard {
    std::mutex mutex;
    std::optional<KeloCard> card;
    std::uint64_t next_sequence = 1;
    KeloCardDesk desk;
};

// The clipboard and file manager of the desktop; folders from the XDG user dirs.
std::shared_ptr<PendingKeloCard> make_pending_kelo_card();

// Text after the first comma up to the next comma or the end, Base64-decoded: "bad data url"
// without a comma, "invalid base64 payload" when it does not decode.
common::Result<std::string> decode_card_data_url(std::string_view data);

// Only A-Z a-z 0-9 - _ . kept, leading dots dropped, ".png" added unless it ends so (any case);
// "Mizzlet-Report.png" when nothing is left.
std::string sanitize_card_file_name(std::string_view name);

// The first folder named; "no folder to save to" when none is.
common::Result<std::filesystem::path> choose_save_folder(const SaveFolders& folders);

// Puts the image file on the clipboard: "战报图片暂不存在" when nothing is at the path.
common::Result<void> copy_image_to_clipboard(const KeloCardDesk& desk, const std::filesystem::path& path);

// 800 x 624, fixed, framed, on top, no taskbar entry, centred, focused.
config::WindowDefinition kelo_card_window_definition();

// Stores the card, writes the cache file and opens the window or refreshes the open one.
struct KeloCardRequest {
    std::string data;
    std::string filename;
    std::string date;
    std::string summary;
    std::optional<std::string> caption;
    std::optional<std::string> poster_theme;
    std::optional<std::string> angle_label;
};
common::Result<void> open_kelo_card(shell::App& app, const KeloCardRequest& request);

// The "pet-command" id the refresh sends.
std::string kelo_card_refresh_id(const std::optional<std::string>& poster_theme, bool next_angle);

// open_kelo_card_window (task), get_kelo_card_payload, save_kelo_card, save_and_reveal_kelo_card,
// copy_kelo_card_image, share_kelo_card, request_kelo_card_refresh (main thread).
std::vector<shell::CommandEntry> kelo_card_commands();

}  // namespace mizzlet::app
