// The pack as the cursor studio sends it, read from the command's JSON argument, and the checks
// that keep it from writing outside its folder or installing half a pack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace mizzlet::cursor {

struct CursorStateInput {
    std::string id;       // names the role's file "{id}.ani"
    std::string win_key;  // the role the file is for ("Arrow", "Hand", ...)
    std::uint32_t hot_x = 0;
    std::uint32_t hot_y = 0;
    std::vector<std::string> frames_png;  // Base64 PNGs, maybe as data URLs
};

struct CursorPackPayload {
    std::string pack_id;
    std::string pack_name;
    std::string size_id;
    std::uint32_t size_px = 0;
    std::optional<std::uint32_t> bitmap_px;
    std::uint32_t frame_count = 0;  // received, not used: each role's own frames count
    std::uint32_t frame_duration_ms = 0;
    std::vector<CursorStateInput> states;
};

// Exact keys, unknown ones skipped. The error names the place and the fault:
// "missing field `packId`", "states[1].hotX: expected a u32, found the number -1".
common::Result<CursorPackPayload> read_cursor_pack_payload(const nlohmann::json& value);

// A frame's PNG bytes: what follows the last "," (a data URL's header goes), trimmed, as
// standard Base64. The error is the decoder's description.
common::Result<std::string> decode_frame_png(std::string_view text);

// How large a pack may be, checked before anything is decoded or written. The studio sends 17
// states of 8 frames whose side is at most 224 (112 px at twice the density); these bounds leave
// room above that, and keep each cursor file an X client loads to a few megabytes.
inline constexpr std::size_t kMaxPackStates = 34;  // every role twice
inline constexpr std::size_t kMaxFramesPerState = 16;
inline constexpr std::uint32_t kMaxFrameSide = 256;          // the largest side a cursor image names
inline constexpr std::size_t kMaxPackTextBytes = 32u << 20;  // the frames' Base64 text, all states

// A state ready to be written: its PNG frames decoded and known to be images.
struct DecodedState {
    const CursorStateInput* input = nullptr;
    std::vector<std::string> pngs;
};

// Every check before anything is written, in the order the installation meets them:
//   "指针状态列表不能为空", "无效的指针包 ID: {}", the size bounds ("指针包过大: …"),
//   "无效的指针状态 ID: {}",
//   "未知的指针角色: {}", "状态 {} 缺少动画帧数据", "PNG Base64 解码失败: {}",
//   "状态 {} 的 PNG 帧无法解码: {}".
common::Result<std::vector<DecodedState>> check_cursor_pack(const CursorPackPayload& payload);

}  // namespace mizzlet::cursor
