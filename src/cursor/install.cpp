#include "cursor/install.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "common/files.hpp"
#include "cursor/cursor_files.hpp"
#include "cursor/scheme.hpp"

namespace mizzlet::cursor {

namespace fs = std::filesystem;

namespace {

// A desktop that changes under each of these gives up the installation.
constexpr int kShowAttempts = 3;
constexpr char kDesktopKeptChanging[] = "桌面指针设置在应用期间一再被改动，未能应用指针包";
constexpr char kNowhereToShow[] = "桌面没有可显示指针主题的设置，未能应用指针包，桌面指针未改动";

}  // namespace

std::string pack_folder_name(const CursorPackPayload& payload) {
    return fmt::format("{}_{}px", payload.pack_id, cursor_base_size(payload.size_px));
}

common::Result<CursorThemeStatus> apply_cursor_pack_job(shell::App& app, CursorServices& services,
                                                        const CursorPackPayload& payload) {
    auto states = check_cursor_pack(payload);
    if (!states) return std::unexpected(states.error());
    auto data_dir = resolve_app_data_dir(app);
    if (!data_dir) return std::unexpected(data_dir.error());
    auto kept = backup_cursor_scheme(services);
    if (!kept) return std::unexpected(kept.error());

    const std::uint32_t size = cursor_base_size(payload.size_px);
    const fs::path packs = *data_dir / kPacksFolderName;
    const fs::path pack_dir = packs / pack_folder_name(payload);
    std::error_code ec;
    const bool folder_was_there = fs::is_directory(pack_dir, ec);
    fs::create_directories(pack_dir, ec);
    if (ec) return std::unexpected(fmt::format("无法创建指针目录 {}: {}", pack_dir.string(), ec.message()));

    const std::uint8_t size_byte = cursor_bitmap_byte(payload.bitmap_px.value_or(payload.size_px));
    const std::uint32_t rate = display_rate_jiffies(payload.frame_duration_ms);
    std::vector<platform::CursorRoleFile> files;
    for (const DecodedState& state : *states) {
        const auto hot_x = static_cast<std::uint16_t>(std::min<std::uint32_t>(state.input->hot_x, 65535));
        const auto hot_y = static_cast<std::uint16_t>(std::min<std::uint32_t>(state.input->hot_y, 65535));
        std::vector<std::string> images;
        for (const std::string& png : state.pngs) images.push_back(encode_cur_frame(png, size_byte, hot_x, hot_y));
        const std::string file_name = state.input->id + ".ani";
        const fs::path file = pack_dir / file_name;
        if (auto written = services.write_file(file, encode_ani_file(images, rate)); !written) {
            // A folder this job made holds nothing anyone points at yet.
            if (!folder_was_there) fs::remove_all(pack_dir, ec);
            return std::unexpected(fmt::format("写入 {} 失败: {}", file_name, written.error()));
        }
        files.push_back({state.input->win_key, file});
    }

    PersistedCursorState state;
    state.active = true;
    state.pack_id = payload.pack_id;
    state.pack_name = payload.pack_name;
    state.size_id = payload.size_id;
    state.size_px = payload.size_px;
    state.active_dir = pack_folder_name(payload);
    state.applied_at = services.now_ms() / 1000;
    // A folder this job made goes with its failure.
    auto fail = [&](std::string error) -> common::Result<CursorThemeStatus> {
        if (!folder_was_there) fs::remove_all(pack_dir, ec);
        return std::unexpected(std::move(error));
    };
    std::optional<std::string> notice = kept->notice;
    platform::Shown shown;
    for (int attempt = 1;; ++attempt) {
        auto showing = show_cursor_scheme(app, services, fmt::format("Mizzlet {}", payload.pack_name), files, size,
                                          state, kept->seen, platform::ShowOn::EveryPart);
        if (!showing) return fail(showing.error());
        shown = std::move(*showing);
        if (shown.showing == platform::Showing::Nowhere)
            return fail(shown.not_shown_on.empty()
                            ? std::string(kNowhereToShow)
                            : fmt::format("{} 没有保留写入的指针主题，未能应用指针包，桌面指针未改动",
                                          desktop_part_names(shown.not_shown_on)));
        if (shown.showing == platform::Showing::Shown) break;
        // The desktop changed since the way back was kept (a theme picked, a reset): what it
        // shows now is the user's latest choice, and the way back.
        if (attempt == kShowAttempts) return std::unexpected(std::string(kDesktopKeptChanging));
        kept = backup_cursor_scheme(services);
        if (!kept) return std::unexpected(kept.error());
        if (!notice) notice = kept->notice;
    }
    // The old packs go once the desktop shows this one.
    prune_cursor_packs(packs, pack_dir);
    CursorThemeStatus status = read_cursor_theme_status(app);
    status.notice = notice;
    status.not_shown_on = shown.not_shown_on;
    if (!shown.not_shown_on.empty())
        add_notice(status, fmt::format("{} 没有保留写入的指针主题，指针包在那里未能显示",
                                       desktop_part_names(shown.not_shown_on)));
    if (shown.unsaved) add_notice(status, fmt::format("无法更新保存的指针设置 {}", *shown.unsaved));
    emit_cursor_theme_changed(app, status);
    return status;
}

}  // namespace mizzlet::cursor
