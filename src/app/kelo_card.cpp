#include "app/kelo_card.hpp"

#include <glib.h>

#include "bridge/events.hpp"
#include "common/base64.hpp"
#include "common/files.hpp"
#include "platform/clipboard/clipboard_image.hpp"
#include "platform/reveal.hpp"
#include "shell/card_window.hpp"
#include "shell/command_args.hpp"

namespace mizzlet::app {

namespace fs = std::filesystem;
using nlohmann::json;

nlohmann::ordered_json kelo_card_json(const KeloCard& card) {
    nlohmann::ordered_json out;
    out["data_url"] = card.data_url;
    out["filename"] = card.filename;
    out["date"] = card.date;
    out["summary"] = card.summary;
    out["caption"] = card.caption;
    out["poster_theme"] = card.poster_theme;
    out["angle_label"] = card.angle_label;
    out["temp_path"] = card.temp_path;
    out["saved_path"] = card.saved_path ? nlohmann::ordered_json(*card.saved_path) : nlohmann::ordered_json(nullptr);
    return out;
}

namespace {

std::optional<fs::path> special_dir(GUserDirectory which) {
    const char* dir = g_get_user_special_dir(which);
    if (dir == nullptr || *dir == '\0') return std::nullopt;
    return fs::path(dir);
}

SaveFolders desktop_save_folders(shell::App& app) {
    // The user may have moved the folders since the last save.
    g_reload_user_special_dirs_cache();
    return {special_dir(G_USER_DIRECTORY_DESKTOP), special_dir(G_USER_DIRECTORY_DOWNLOAD), app.app_data_dir()};
}

std::shared_ptr<PendingKeloCard> pending_of(shell::App& app) {
    // Registered at start-up; a handle without it (a test's) gets the desktop's.
    if (auto pending = app.try_state<PendingKeloCard>()) return pending;
    app.manage(make_pending_kelo_card());
    return app.state<PendingKeloCard>();
}

// Writes the card's bytes into the folder (made when missing); the full path on success.
common::Result<fs::path> write_into(const fs::path& folder, const std::string& name, std::string_view bytes) {
    std::error_code ignored;
    fs::create_directories(folder, ignored);  // a failure shows in the write
    fs::path target = folder / name;
    if (auto written = common::write_file_replacing(target, bytes); !written) return std::unexpected(written.error());
    return target;
}

common::Result<fs::path> save_bytes(shell::App& app, const KeloCardDesk& desk, const std::string& name,
                                    std::string_view bytes) {
    auto folder = choose_save_folder(desk.save_folders(app));
    if (!folder) return std::unexpected(folder.error());
    return write_into(*folder, sanitize_card_file_name(name), bytes);
}

}  // namespace

std::shared_ptr<PendingKeloCard> make_pending_kelo_card() {
    auto pending = std::make_shared<PendingKeloCard>();
    pending->desk.set_clipboard_image = platform::set_clipboard_image_file;
    pending->desk.reveal = platform::reveal_in_file_manager;
    pending->desk.save_folders = desktop_save_folders;
    return pending;
}

common::Result<std::string> decode_card_data_url(std::string_view data) {
    auto comma = data.find(',');
    if (comma == std::string_view::npos) return std::unexpected(std::string("bad data url"));
    std::string_view piece = data.substr(comma + 1);
    piece = piece.substr(0, piece.find(','));
    auto bytes = common::base64_decode(piece);
    if (!bytes) return std::unexpected(std::string("invalid base64 payload"));
    return std::move(*bytes);
}

std::string sanitize_card_file_name(std::string_view name) {
    std::string kept;
    for (char c : name) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                             c == '_' || c == '.';
        if (allowed) kept.push_back(c);
    }
    const auto first = kept.find_first_not_of('.');
    kept.erase(0, first == std::string::npos ? kept.size() : first);
    if (kept.empty()) return "Mizzlet-Report.png";
    if (kept.size() >= 4) {
        std::string tail = kept.substr(kept.size() - 4);
        for (char& c : tail) c = g_ascii_tolower(c);
        if (tail == ".png") return kept;
    }
    return kept + ".png";
}

common::Result<fs::path> choose_save_folder(const SaveFolders& folders) {
    for (const auto& folder : {folders.desktop, folders.downloads, folders.app_data})
        if (folder && !folder->empty()) return *folder;
    return std::unexpected(std::string("no folder to save to"));
}

common::Result<void> copy_image_to_clipboard(const KeloCardDesk& desk, const fs::path& path) {
    std::error_code ec;
    if (!fs::exists(fs::status(path, ec))) return std::unexpected(std::string("战报图片暂不存在"));
    if (auto copied = desk.set_clipboard_image(path); !copied) {
        if (copied.error() == "no clipboard") return std::unexpected(std::string("剪贴板写入图片失败"));
        return std::unexpected("复制图片失败: " + copied.error());
    }
    return {};
}

config::WindowDefinition kelo_card_window_definition() {
    // A poster to look at and save: the window manager's frame, centred, shown at once.
    return shell::card_window_definition({
        .label = kKeloCardLabel,
        .url = "kelo-card-win.html",
        .title = "Mizzlet · 今日 Kelo Coding 战报",
        .size = {800, 624},
        .center = true,
        .framed = true,
        .layer = shell::CardLayer::Above,
        .focus = true,
        .hidden = false,
    });
}

common::Result<void> open_kelo_card(shell::App& app, const KeloCardRequest& request) {
    auto bytes = decode_card_data_url(request.data);
    if (!bytes) return std::unexpected(bytes.error());
    auto folder = app.app_data_dir();
    if (!folder) return std::unexpected(std::string("app data folder unavailable"));
    auto cache = write_into(*folder, kKeloCardCacheName, *bytes);
    if (!cache) return std::unexpected(cache.error());

    KeloCard card;
    card.data_url = request.data;
    card.filename = sanitize_card_file_name(request.filename);
    card.date = request.date;
    card.summary = request.summary;
    card.caption = request.caption.value_or("");
    card.poster_theme = request.poster_theme == "light" ? "light" : "dark";
    card.angle_label = request.angle_label.value_or("");
    // Paths are bytes here; a name that is not UTF-8 would break the JSON of the reply.
    gchar* shown = g_utf8_make_valid(cache->c_str(), -1);
    card.temp_path = shown;
    g_free(shown);

    auto pending = pending_of(app);
    {
        std::lock_guard lock(pending->mutex);
        card.sequence = pending->next_sequence++;
        pending->card = card;
    }

    if (auto window = app.get_window(kKeloCardLabel)) {
        (void)window->unminimize();
        (void)window->show();
        (void)window->center();
        (void)window->set_focus();
        (void)app.emit("kelo-card-updated", kelo_card_json(card));
        return {};
    }
    // A new page asks for the card itself when it loads.
    auto built = app.create_window(kelo_card_window_definition());
    if (!built) return std::unexpected("无法打开战报预览窗口: " + built.error());
    (void)(*built)->show();
    (void)(*built)->set_focus();
    return {};
}

std::string kelo_card_refresh_id(const std::optional<std::string>& poster_theme, bool next_angle) {
    std::string id = "action:kelo-card";
    if (poster_theme == "dark") id += ":dark";
    else if (poster_theme == "light") id += ":light";
    if (next_angle) id += ":next";
    return id;
}

namespace {

shell::CommandResult card_failure(const std::string& text) { return std::unexpected(json(text)); }

shell::CommandResult open_kelo_card_window(shell::App& app, const shell::CommandCall& call) {
    shell::CommandArgs args(call);
    KeloCardRequest request;
    for (auto [key, into] : {std::pair{"data", &request.data}, std::pair{"filename", &request.filename},
                             std::pair{"date", &request.date}, std::pair{"summary", &request.summary}}) {
        auto value = args.text(key);
        if (!value) return std::unexpected(value.error());
        *into = std::move(*value);
    }
    for (auto [key, into] : {std::pair{"caption", &request.caption}, std::pair{"posterTheme", &request.poster_theme},
                             std::pair{"angleLabel", &request.angle_label}}) {
        auto value = args.optional_text(key);
        if (!value) return std::unexpected(value.error());
        *into = std::move(*value);
    }
    if (auto opened = open_kelo_card(app, request); !opened) return card_failure(opened.error());
    return nullptr;
}

shell::CommandResult get_kelo_card_payload(shell::App& app, const shell::CommandCall&) {
    auto pending = pending_of(app);
    std::lock_guard lock(pending->mutex);
    if (!pending->card) return nullptr;
    return kelo_card_json(*pending->card);
}

shell::CommandResult save_kelo_card(shell::App& app, const shell::CommandCall& call) {
    shell::CommandArgs args(call);
    auto data = args.text("data");
    if (!data) return std::unexpected(data.error());
    auto filename = args.text("filename");
    if (!filename) return std::unexpected(filename.error());
    auto bytes = decode_card_data_url(*data);
    if (!bytes) return card_failure(bytes.error());
    auto pending = pending_of(app);
    auto saved = save_bytes(app, pending->desk, *filename, *bytes);
    if (!saved) return card_failure(saved.error());
    return saved->string();
}

shell::CommandResult save_and_reveal_kelo_card(shell::App& app, const shell::CommandCall&) {
    auto pending = pending_of(app);
    std::string temp_path, filename;
    std::uint64_t sequence = 0;
    {
        std::lock_guard lock(pending->mutex);
        if (!pending->card) return card_failure("暂无战报可保存");
        temp_path = pending->card->temp_path;
        filename = pending->card->filename;
        sequence = pending->card->sequence;
    }
    auto bytes = common::read_file(temp_path);
    if (!bytes) return card_failure("读取战报缓存失败: " + bytes.error());
    auto saved = save_bytes(app, pending->desk, filename, *bytes);
    if (!saved) return card_failure(saved.error());
    {
        // A card stored meanwhile was not the one saved: it keeps its own (null) path.
        std::lock_guard lock(pending->mutex);
        if (pending->card && pending->card->sequence == sequence) pending->card->saved_path = saved->string();
    }
    (void)pending->desk.reveal(saved->string());
    return saved->string();
}

common::Result<void> copy_pending(shell::App& app, const char* none_text) {
    auto pending = pending_of(app);
    std::string temp_path;
    {
        std::lock_guard lock(pending->mutex);
        if (!pending->card) return std::unexpected(std::string(none_text));
        temp_path = pending->card->temp_path;
    }
    return copy_image_to_clipboard(pending->desk, temp_path);
}

shell::CommandResult copy_kelo_card_image(shell::App& app, const shell::CommandCall&) {
    if (auto copied = copy_pending(app, "暂无战报可复制"); !copied) return card_failure(copied.error());
    return nullptr;
}

shell::CommandResult share_kelo_card(shell::App& app, const shell::CommandCall& call) {
    auto target = shell::CommandArgs(call).text("target");
    if (!target) return std::unexpected(target.error());
    if (auto copied = copy_pending(app, "暂无战报可分享"); !copied) return card_failure(copied.error());
    const std::string name = *target == "qq" ? "QQ" : "微信";
    return "已复制高清战报到剪贴板，切到 " + name + " 按 Ctrl+V 直接发送！";
}

shell::CommandResult request_kelo_card_refresh(shell::App& app, const shell::CommandCall& call) {
    shell::CommandArgs args(call);
    auto theme = args.optional_text("posterTheme");
    if (!theme) return std::unexpected(theme.error());
    auto next = args.optional_boolean("nextAngle");
    if (!next) return std::unexpected(next.error());
    (void)bridge::emit_pet_command(app, kelo_card_refresh_id(*theme, next->value_or(false)));
    return nullptr;
}

}  // namespace

// The poster travels as a PNG data address: a few megabytes at most.
constexpr std::size_t kKeloCardCallBytes = std::size_t(16) << 20;

std::vector<shell::CommandEntry> kelo_card_commands() {
    using shell::CommandMode;
    return {
        {"copy_kelo_card_image", CommandMode::Main, copy_kelo_card_image, kKeloCardCallBytes},
        {"get_kelo_card_payload", CommandMode::Main, get_kelo_card_payload},
        {"open_kelo_card_window", CommandMode::Task, open_kelo_card_window, kKeloCardCallBytes},
        {"request_kelo_card_refresh", CommandMode::Main, request_kelo_card_refresh},
        {"save_and_reveal_kelo_card", CommandMode::Main, save_and_reveal_kelo_card, kKeloCardCallBytes},
        {"save_kelo_card", CommandMode::Main, save_kelo_card, kKeloCardCallBytes},
        {"share_kelo_card", CommandMode::Main, share_kelo_card, kKeloCardCallBytes},
    };
}

}  // namespace mizzlet::app
