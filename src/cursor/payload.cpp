#include "cursor/payload.hpp"

#include <optional>
#include <utility>

#include <fmt/format.h>

#include "common/base64.hpp"
#include "cursor/scheme.hpp"
#include "cursor/state.hpp"
#include "platform/cursor/cursor_xcursor.hpp"
#include "shell/command_args.hpp"

namespace mizzlet::cursor {

using nlohmann::json;

namespace {

// Reads members of one object; the first fault is kept with its place.
class Fields {
public:
    Fields(const json& object, std::string place) : object_(object), place_(std::move(place)) {}

    std::optional<std::string> error;

    const json* member(const char* key, bool required) {
        if (error) return nullptr;
        auto it = object_.find(key);
        if (it == object_.end() || (!required && it->is_null())) {
            if (required) fail(fmt::format("missing field `{}`", key), nullptr);
            return nullptr;
        }
        return &*it;
    }
    void text(const char* key, std::string& out) {
        if (const json* v = member(key, true)) {
            if (!v->is_string()) return fail(mismatch("a string", *v), key);
            out = v->get<std::string>();
        }
    }
    void u32(const char* key, std::uint32_t& out) {
        if (const json* v = member(key, true)) read_u32(*v, key, out);
    }
    void optional_u32(const char* key, std::optional<std::uint32_t>& out) {
        if (const json* v = member(key, false)) {
            std::uint32_t value = 0;
            if (read_u32(*v, key, value)) out = value;
        }
    }
    void fail(std::string message, const char* key) {
        if (error) return;
        std::string at = place_;
        if (key) at += (at.empty() ? "" : ".") + std::string(key);
        error = at.empty() ? message : fmt::format("{}: {}", at, message);
    }
    std::string place(const char* key) const { return place_.empty() ? key : place_ + "." + key; }

private:
    static std::string mismatch(const char* wanted, const json& found) {
        return fmt::format("expected {}, found {}", wanted, shell::describe_json_value(found));
    }
    bool read_u32(const json& v, const char* key, std::uint32_t& out) {
        // A page's JSON gives unsigned numbers; a value built in code may be a signed one.
        if (!v.is_number_integer() || (v.is_number_integer() && !v.is_number_unsigned() && v.get<std::int64_t>() < 0) ||
            v.get<std::uint64_t>() > 0xFFFFFFFFu) {
            fail(mismatch("a u32", v), key);
            return false;
        }
        out = static_cast<std::uint32_t>(v.get<std::uint64_t>());
        return true;
    }

    const json& object_;
    std::string place_;
};

std::optional<std::string> read_state(const json& value, const std::string& place, CursorStateInput& state) {
    if (!value.is_object())
        return fmt::format("{}: expected an object, found {}", place, shell::describe_json_value(value));
    Fields f(value, place);
    f.text("id", state.id);
    f.text("winKey", state.win_key);
    f.u32("hotX", state.hot_x);
    f.u32("hotY", state.hot_y);
    // The strips are for another platform: only their type is checked.
    for (const char* strip : {"strip1xPng", "strip2xPng"})
        if (const json* v = f.member(strip, false); v && !v->is_string())
            f.fail(fmt::format("expected a string, found {}", shell::describe_json_value(*v)), strip);
    if (const json* frames = f.member("framesPng", false)) {
        if (!frames->is_array()) {
            f.fail(fmt::format("expected a list, found {}", shell::describe_json_value(*frames)), "framesPng");
        } else {
            for (std::size_t i = 0; i < frames->size() && !f.error; ++i) {
                const json& frame = (*frames)[i];
                if (!frame.is_string())
                    f.error = fmt::format("{}[{}]: expected a string, found {}", f.place("framesPng"), i,
                                          shell::describe_json_value(frame));
                else state.frames_png.push_back(frame.get<std::string>());
            }
        }
    }
    return f.error;
}

std::string_view trim_white(std::string_view s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// The width and height a PNG's header names, without decoding it; none when it has no header.
std::optional<std::pair<std::uint32_t, std::uint32_t>> png_header_size(std::string_view png) {
    static constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    if (png.size() < 24 || png.substr(0, 16) != kSignature) return std::nullopt;
    auto be32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(png[at + i]);
        return v;
    };
    return std::pair(be32(16), be32(20));
}

// The bounds on counts and text, before any frame is decoded.
std::optional<std::string> pack_too_large(const CursorPackPayload& payload) {
    if (payload.states.size() > kMaxPackStates)
        return fmt::format("指针包过大: {} 个状态，最多 {} 个", payload.states.size(), kMaxPackStates);
    std::size_t text = 0;
    for (const CursorStateInput& state : payload.states) {
        if (state.frames_png.size() > kMaxFramesPerState)
            return fmt::format("指针包过大: 状态 {} 有 {} 帧，最多 {} 帧", state.id, state.frames_png.size(),
                               kMaxFramesPerState);
        for (const std::string& frame : state.frames_png) text += frame.size();
    }
    if (text > kMaxPackTextBytes)
        return fmt::format("指针包过大: 帧数据共 {} 字节，最多 {} 字节", text, kMaxPackTextBytes);
    return std::nullopt;
}

}  // namespace

common::Result<CursorPackPayload> read_cursor_pack_payload(const json& value) {
    if (!value.is_object())
        return std::unexpected(fmt::format("expected an object, found {}", shell::describe_json_value(value)));
    CursorPackPayload pack;
    Fields f(value, "");
    f.text("packId", pack.pack_id);
    f.text("packName", pack.pack_name);
    f.text("sizeId", pack.size_id);
    f.u32("sizePx", pack.size_px);
    f.optional_u32("bitmapPx", pack.bitmap_px);
    f.u32("frameCount", pack.frame_count);
    f.u32("frameDurationMs", pack.frame_duration_ms);
    if (const json* states = f.member("states", true)) {
        if (!states->is_array()) {
            f.fail(fmt::format("expected a list, found {}", shell::describe_json_value(*states)), "states");
        } else {
            for (std::size_t i = 0; i < states->size() && !f.error; ++i) {
                CursorStateInput state;
                if (auto fault = read_state((*states)[i], fmt::format("states[{}]", i), state)) f.error = fault;
                else pack.states.push_back(std::move(state));
            }
        }
    }
    if (f.error) return std::unexpected(*f.error);
    return pack;
}

common::Result<std::string> decode_frame_png(std::string_view text) {
    if (auto comma = text.rfind(','); comma != std::string_view::npos) text.remove_prefix(comma + 1);
    text = trim_white(text);
    if (text.size() % 4 != 0) return std::unexpected(fmt::format("Invalid input length {}", text.size()));
    auto bytes = common::base64_decode(text);
    if (!bytes) return std::unexpected(std::string("Invalid symbol or padding"));
    return std::move(*bytes);
}

common::Result<std::vector<DecodedState>> check_cursor_pack(const CursorPackPayload& payload) {
    if (payload.states.empty()) return std::unexpected(std::string("指针状态列表不能为空"));
    // The ids become folder and file names, and the prune step deletes folders beside the
    // pack's: nothing but plain names may pass.
    if (!is_safe_name(payload.pack_id)) return std::unexpected(fmt::format("无效的指针包 ID: {}", payload.pack_id));
    if (auto too_large = pack_too_large(payload)) return std::unexpected(*too_large);
    std::vector<DecodedState> decoded;
    for (const CursorStateInput& state : payload.states) {
        if (!is_safe_name(state.id)) return std::unexpected(fmt::format("无效的指针状态 ID: {}", state.id));
        if (!is_cursor_role_name(state.win_key))
            return std::unexpected(fmt::format("未知的指针角色: {}", state.win_key));
        if (state.frames_png.empty()) return std::unexpected(fmt::format("状态 {} 缺少动画帧数据", state.id));
        DecodedState out{&state, {}};
        for (const std::string& frame : state.frames_png) {
            auto png = decode_frame_png(frame);
            if (!png) return std::unexpected(fmt::format("PNG Base64 解码失败: {}", png.error()));
            // The side is read from the header, so an oversized frame is never decoded.
            if (auto side = png_header_size(*png);
                side && (side->first > kMaxFrameSide || side->second > kMaxFrameSide))
                return std::unexpected(fmt::format("指针包过大: 状态 {} 的帧为 {}x{} 像素，最多 {}x{}", state.id,
                                                   side->first, side->second, kMaxFrameSide, kMaxFrameSide));
            // The desktop shows the frames as images: one that is not an image would leave a
            // scheme installed that cannot be shown.
            if (auto image = platform::decode_png_argb(*png); !image)
                return std::unexpected(fmt::format("状态 {} 的 PNG 帧无法解码: {}", state.id, image.error()));
            out.pngs.push_back(std::move(*png));
        }
        decoded.push_back(std::move(out));
    }
    return decoded;
}

}  // namespace mizzlet::cursor
