// The installer as the studio's round-trip test reaches it: reads a pack payload (JSON) from a
// file, installs it into a temporary home through apply_cursor_pack's own reader and job, reads
// every written cursor file back with our cursor-file reader and the Xcursor theme with
// libXcursor, writes each role's first frame as a ".cur" into the output folder (for icotool),
// and prints what it found as one JSON object. Exit 1 with the error text when the payload is
// refused.
//   cursor_pack_probe <payload.json> <output folder>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include <X11/Xcursor/Xcursor.h>

#include "common/files.hpp"
#include "common/json.hpp"
#include "cursor/cursor_files.hpp"
#include "cursor/install.hpp"
#include "cursor/payload.hpp"
#include "cursor/support.hpp"
#include "platform/cursor/cursor_xcursor.hpp"

using namespace mizzlet;
using nlohmann::json;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: cursor_pack_probe <payload.json> <output folder>\n";
        return 2;
    }
    auto text = common::read_file(argv[1]);
    if (!text) {
        std::cerr << text.error() << "\n";
        return 2;
    }
    json value = json::parse(*text, nullptr, false);
    auto payload = cursor::read_cursor_pack_payload(value);
    if (!payload) {
        std::cerr << payload.error() << "\n";
        return 1;
    }
    cursor_test::CursorHome h;
    auto status = cursor::apply_cursor_pack_job(h.app, *h.services, *payload);
    if (!status) {
        std::cerr << status.error() << "\n";
        return 1;
    }
    const fs::path out = argv[2];
    const fs::path pack = h.data() / "cursors" / cursor::pack_folder_name(*payload);
    json roles = json::array();
    for (const auto& state : payload->states) {
        json role = {{"id", state.id}, {"winKey", state.win_key}};
        auto bytes = common::read_file(pack / (state.id + ".ani"));
        auto frames = bytes ? platform::read_windows_cursor_frames(*bytes)
                            : common::Result<std::vector<platform::CursorFileFrame>>(std::unexpected(bytes.error()));
        if (!frames) {
            role["error"] = frames.error();
            roles.push_back(role);
            continue;
        }
        json list = json::array();
        for (const auto& frame : *frames) {
            auto image = platform::decode_png_argb(frame.png);
            list.push_back({{"hotX", frame.hot_x},
                            {"hotY", frame.hot_y},
                            {"delayMs", frame.delay_ms},
                            {"width", image ? image->width : 0},
                            {"height", image ? image->height : 0}});
        }
        role["frames"] = list;
        if (!frames->empty()) {
            const auto& first = frames->front();
            const std::uint8_t byte = cursor::cursor_bitmap_byte(payload->bitmap_px.value_or(payload->size_px));
            const fs::path cur = out / (state.id + ".cur");
            if (common::write_file_replacing(cur, cursor::encode_cur_frame(first.png, byte, first.hot_x, first.hot_y)))
                role["cur"] = cur.string();
        }
        roles.push_back(role);
    }
    // The desktop's copy: the theme folder the installation wrote, read by libXcursor.
    json xcursor = json::object();
    std::error_code ec;
    for (fs::directory_iterator it(h.icons(), ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path arrow = it->path() / "cursors" / "left_ptr";
        if (!fs::exists(arrow)) continue;
        XcursorImages* images = XcursorFilenameLoadAllImages(arrow.c_str());
        xcursor = {{"theme", it->path().filename().string()}, {"images", images ? images->nimage : 0}};
        if (images && images->nimage > 0) {
            xcursor["width"] = images->images[0]->width;
            xcursor["xhot"] = images->images[0]->xhot;
            xcursor["yhot"] = images->images[0]->yhot;
        }
        if (images) XcursorImagesDestroy(images);
    }
    std::cout << json({{"status", json::parse(common::dump_compact(cursor::cursor_status_to_json(*status)))},
                       {"packFolder", pack.filename().string()},
                       {"roles", roles},
                       {"xcursor", xcursor}})
                     .dump()
              << "\n";
    return 0;
}
