#include "cursor/cursor_files.hpp"

#include <algorithm>
#include <cmath>

namespace mizzlet::cursor {

namespace {

void put_u16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

void put_u32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i) & 0xFF);
}

}  // namespace

std::uint32_t cursor_base_size(std::uint32_t size_px) { return std::clamp<std::uint32_t>(size_px, 32, 144); }

std::uint8_t cursor_bitmap_byte(std::uint32_t bitmap_px) {
    const std::uint32_t b = std::clamp<std::uint32_t>(bitmap_px, 32, 256);
    return b >= 256 ? 0 : static_cast<std::uint8_t>(b);
}

std::uint32_t display_rate_jiffies(std::uint32_t frame_duration_ms) {
    const double rate = std::round(frame_duration_ms / 1000.0 * 60.0);  // halves away from zero
    return static_cast<std::uint32_t>(std::clamp(rate, 1.0, 4294967295.0));
}

std::string encode_cur_frame(std::string_view png, std::uint8_t size_byte, std::uint16_t hot_x, std::uint16_t hot_y) {
    std::string out;
    out.reserve(22 + png.size());
    put_u16(out, 0);  // reserved
    put_u16(out, 2);  // a cursor
    put_u16(out, 1);  // one image
    out += static_cast<char>(size_byte);
    out += static_cast<char>(size_byte);
    out += '\0';  // colour count
    out += '\0';  // reserved
    put_u16(out, hot_x);
    put_u16(out, hot_y);
    put_u32(out, static_cast<std::uint32_t>(png.size()));
    put_u32(out, 22);
    out.append(png);
    return out;
}

std::string encode_ani_file(std::span<const std::string> cursor_images, std::uint32_t display_rate) {
    std::string list = "fram";
    for (const std::string& image : cursor_images) {
        list += "icon";
        put_u32(list, static_cast<std::uint32_t>(image.size()));
        list += image;
        if (image.size() % 2) list += '\0';
    }
    const auto n = static_cast<std::uint32_t>(cursor_images.size());
    std::string out = "RIFF";
    put_u32(out, static_cast<std::uint32_t>(56 + list.size()));
    out += "ACON";
    out += "anih";
    put_u32(out, 36);
    for (std::uint32_t v : {36u, n, n, 0u, 0u, 0u, 0u, display_rate, 1u}) put_u32(out, v);
    out += "LIST";
    put_u32(out, static_cast<std::uint32_t>(list.size()));
    out += list;
    return out;
}

}  // namespace mizzlet::cursor
