// The Windows cursor files a pack is installed as: one-image ".cur" files that carry a PNG
// unchanged, joined per role into a RIFF ".ani" animated cursor. Little-endian throughout.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace mizzlet::cursor {

// The base size S: the requested size held to 32..144.
std::uint32_t cursor_base_size(std::uint32_t size_px);
// The width/height byte of a cursor image: the bitmap size held to 32..256, 0 standing for 256.
std::uint8_t cursor_bitmap_byte(std::uint32_t bitmap_px);
// Frame time in jiffies (1/60 s), rounded half away from zero, at least 1.
std::uint32_t display_rate_jiffies(std::uint32_t frame_duration_ms);

// 22 header bytes (one directory entry of type cursor) and the PNG.
std::string encode_cur_frame(std::string_view png, std::uint8_t size_byte, std::uint16_t hot_x, std::uint16_t hot_y);
// "RIFF" "ACON": the "anih" header (frames = steps = n, the display rate, flag 1 for icon
// frames) and a "LIST" "fram" of "icon" chunks, each padded to an even length.
std::string encode_ani_file(std::span<const std::string> cursor_images, std::uint32_t display_rate);

}  // namespace mizzlet::cursor
