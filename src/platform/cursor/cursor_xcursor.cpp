#include "platform/cursor/cursor_xcursor.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>

#include <png.h>
#include <unistd.h>
#include <X11/Xcursor/Xcursor.h>

#include <fmt/format.h>

#include "common/files.hpp"

namespace mizzlet::platform {

namespace fs = std::filesystem;

namespace {

// ---- reading little-endian fields within bounds ---------------------------------------------

struct Reader {
    std::string_view bytes;

    bool has(std::size_t at, std::size_t n) const { return at <= bytes.size() && n <= bytes.size() - at; }
    std::uint16_t u16(std::size_t at) const {
        return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                          static_cast<unsigned char>(bytes[at + 1]) << 8);
    }
    std::uint32_t u32(std::size_t at) const {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
        return v;
    }
    std::string_view tag(std::size_t at) const { return bytes.substr(at, 4); }
};

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);

std::uint32_t jiffies_to_ms(std::uint32_t jiffies) {
    return static_cast<std::uint32_t>(std::min<double>(std::round(jiffies * 1000.0 / 60.0), 0x7FFFFFFF));
}

// One ".cur" image: the first entry of its directory, which must hold a PNG.
common::Result<CursorFileFrame> read_cur(std::string_view bytes) {
    Reader r{bytes};
    if (!r.has(0, 22) || r.u16(0) != 0 || (r.u16(2) != 2 && r.u16(2) != 1) || r.u16(4) == 0)
        return std::unexpected(std::string("not a cursor image"));
    const std::uint32_t size = r.u32(14);
    const std::uint32_t offset = r.u32(18);
    if (!r.has(offset, size)) return std::unexpected(std::string("cursor image truncated"));
    std::string_view data = bytes.substr(offset, size);
    if (!data.starts_with(kPngSignature)) return std::unexpected(std::string("cursor frame is not a PNG image"));
    CursorFileFrame frame;
    frame.png = std::string(data);
    // An icon (type 1) has no hotspot; its fields are planes and bit count.
    if (r.u16(2) == 2) frame.hot_x = r.u16(10), frame.hot_y = r.u16(12);
    return frame;
}

common::Result<std::vector<CursorFileFrame>> read_ani(std::string_view bytes) {
    Reader r{bytes};
    const std::size_t end = std::min<std::size_t>(bytes.size(), std::size_t(r.u32(4)) + 8);
    std::optional<std::uint32_t> rate;
    std::uint32_t steps = 0;
    bool icon_frames = false;
    std::vector<std::uint32_t> rates, sequence;
    std::vector<std::string_view> images;
    auto read_list = [&](std::size_t at) {
        std::vector<std::uint32_t> out;
        for (std::uint32_t i = 0; i < steps; ++i) out.push_back(r.u32(at + 4 * i));
        return out;
    };
    for (std::size_t at = 12; at < end;) {
        if (!r.has(at, 8)) return std::unexpected(std::string("animated cursor truncated"));
        const std::string_view id = r.tag(at);
        const std::uint32_t size = r.u32(at + 4);
        const std::size_t data = at + 8;
        if (!r.has(data, size) || data + size > end) return std::unexpected(std::string("animated cursor truncated"));
        if (id == "anih") {
            if (size < 36) return std::unexpected(std::string("animated cursor header too short"));
            steps = r.u32(data + 8);
            rate = r.u32(data + 28);
            icon_frames = (r.u32(data + 32) & 1) != 0;
        } else if ((id == "rate" || id == "seq ") && steps > 0 && size >= std::size_t(steps) * 4) {
            (id == "rate" ? rates : sequence) = read_list(data);
        } else if (id == "LIST" && size >= 4 && r.tag(data) == "fram") {
            for (std::size_t sub = data + 4; sub < data + size;) {
                if (!r.has(sub, 8) || sub + 8 + r.u32(sub + 4) > data + size)
                    return std::unexpected(std::string("animated cursor frame truncated"));
                const std::uint32_t length = r.u32(sub + 4);
                if (r.tag(sub) == "icon") images.push_back(bytes.substr(sub + 8, length));
                sub += 8 + length + (length & 1);
            }
        }
        at = data + size + (size & 1);
    }
    if (!rate) return std::unexpected(std::string("animated cursor without header"));
    if (!icon_frames) return std::unexpected(std::string("animated cursor frames are not cursor images"));
    if (images.empty()) return std::unexpected(std::string("animated cursor without frames"));
    if (sequence.empty()) {
        const std::size_t count = steps ? std::min<std::size_t>(steps, images.size()) : images.size();
        for (std::uint32_t i = 0; i < count; ++i) sequence.push_back(i);
    }
    std::vector<CursorFileFrame> frames;
    for (std::size_t step = 0; step < sequence.size(); ++step) {
        if (sequence[step] >= images.size()) return std::unexpected(std::string("animated cursor step names no frame"));
        auto frame = read_cur(images[sequence[step]]);
        if (!frame) return std::unexpected(frame.error());
        frame->delay_ms = jiffies_to_ms(step < rates.size() ? rates[step] : *rate);
        frames.push_back(std::move(*frame));
    }
    return frames;
}

// ---- the Xcursor file, through libXcursor's own writer into memory ------------------------

struct MemoryFile {
    std::string bytes;
    std::size_t position = 0;
};

int memory_write(XcursorFile* file, unsigned char* buf, int len) {
    auto* out = static_cast<MemoryFile*>(file->closure);
    if (len < 0) return -1;
    if (out->bytes.size() < out->position + static_cast<std::size_t>(len)) out->bytes.resize(out->position + len);
    std::memcpy(out->bytes.data() + out->position, buf, static_cast<std::size_t>(len));
    out->position += static_cast<std::size_t>(len);
    return len;
}

int memory_read(XcursorFile*, unsigned char*, int) { return -1; }

int memory_seek(XcursorFile* file, long offset, int whence) {
    auto* out = static_cast<MemoryFile*>(file->closure);
    long base = whence == SEEK_SET   ? 0
                : whence == SEEK_CUR ? static_cast<long>(out->position)
                                     : static_cast<long>(out->bytes.size());
    if (base + offset < 0) return -1;
    out->position = static_cast<std::size_t>(base + offset);
    return static_cast<int>(out->position);
}

struct ImagesDeleter {
    void operator()(XcursorImages* images) const { XcursorImagesDestroy(images); }
};
struct CommentsDeleter {
    void operator()(XcursorComments* comments) const { XcursorCommentsDestroy(comments); }
};

// ---- the role table -------------------------------------------------------------------------

// The names X programs (core cursor font names) and GTK/CSS (cursor names) ask for.
constexpr std::string_view kArrow[] = {"left_ptr", "default", "arrow", "top_left_arrow"};
constexpr std::string_view kHelp[] = {"help", "question_arrow", "whats_this", "left_ptr_help"};
constexpr std::string_view kAppStarting[] = {"left_ptr_watch", "progress", "half-busy"};
constexpr std::string_view kWait[] = {"watch", "wait"};
constexpr std::string_view kCrosshair[] = {"crosshair", "cross", "tcross", "cell"};
constexpr std::string_view kIBeam[] = {"xterm", "text", "ibeam", "vertical-text"};
constexpr std::string_view kNWPen[] = {"pencil", "draft"};
constexpr std::string_view kNo[] = {"not-allowed", "crossed_circle", "no-drop", "forbidden", "circle"};
constexpr std::string_view kSizeNS[] = {"sb_v_double_arrow", "ns-resize",      "row-resize", "n-resize",   "s-resize",
                                        "size_ver",          "v_double_arrow", "top_side",   "bottom_side"};
constexpr std::string_view kSizeWE[] = {"sb_h_double_arrow", "ew-resize",      "col-resize", "e-resize",  "w-resize",
                                        "size_hor",          "h_double_arrow", "left_side",  "right_side"};
constexpr std::string_view kSizeNWSE[] = {"bd_double_arrow", "nwse-resize",     "size_fdiag",         "nw-resize",
                                          "se-resize",       "top_left_corner", "bottom_right_corner"};
constexpr std::string_view kSizeNESW[] = {"fd_double_arrow", "nesw-resize",      "size_bdiag",        "ne-resize",
                                          "sw-resize",       "top_right_corner", "bottom_left_corner"};
constexpr std::string_view kSizeAll[] = {"fleur", "move", "all-scroll", "size_all", "grabbing"};
constexpr std::string_view kUpArrow[] = {"center_ptr", "up-arrow", "sb_up_arrow"};
constexpr std::string_view kHand[] = {"hand2", "pointer", "hand1", "pointing_hand"};
constexpr std::string_view kPin[] = {"pin", "context-menu"};
constexpr std::string_view kPerson[] = {"person"};

constexpr std::array<XcursorRoleNames, 17> kRoleNames = {{
    {"Arrow", kArrow},
    {"Help", kHelp},
    {"AppStarting", kAppStarting},
    {"Wait", kWait},
    {"Crosshair", kCrosshair},
    {"IBeam", kIBeam},
    {"NWPen", kNWPen},
    {"No", kNo},
    {"SizeNS", kSizeNS},
    {"SizeWE", kSizeWE},
    {"SizeNWSE", kSizeNWSE},
    {"SizeNESW", kSizeNESW},
    {"SizeAll", kSizeAll},
    {"UpArrow", kUpArrow},
    {"Hand", kHand},
    {"Pin", kPin},
    {"Person", kPerson},
}};

constexpr std::string_view kThemeMark = "X-Mizzlet-Theme=true";

// A link made beside `at` and renamed over it, so the name always resolves to something.
common::Result<void> link_replacing(const fs::path& target, const fs::path& at) {
    const fs::path temp = at.parent_path() / common::temp_name_for(at);
    if (::symlink(target.c_str(), temp.c_str()) != 0) return std::unexpected(common::errno_text(errno));
    if (::rename(temp.c_str(), at.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return std::unexpected(common::errno_text(err));
    }
    common::sync_folder(at.parent_path());
    return {};
}

// Texts from the page go into a line of the index: no line breaks, no control characters.
std::string one_line(std::string_view text) {
    std::string out;
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out += c;
    return out;
}

}  // namespace

common::Result<std::vector<CursorFileFrame>> read_windows_cursor_frames(std::string_view bytes) {
    if (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "ACON") return read_ani(bytes);
    auto frame = read_cur(bytes);
    if (!frame) return std::unexpected(frame.error());
    return std::vector<CursorFileFrame>{std::move(*frame)};
}

common::Result<ArgbImage> decode_png_argb(std::string_view png) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        return std::unexpected(std::string(image.message[0] ? image.message : "not a PNG image"));
    if (image.width == 0 || image.height == 0 || image.width > kMaxCursorImageSide ||
        image.height > kMaxCursorImageSide) {
        png_image_free(&image);
        return std::unexpected(fmt::format("PNG image of {}x{} pixels is too large", image.width, image.height));
    }
    // BGRA bytes are the little-endian 0xAARRGGBB words Xcursor wants, before premultiplying.
    image.format = PNG_FORMAT_BGRA;
    ArgbImage out{image.width, image.height, std::vector<std::uint32_t>(std::size_t(image.width) * image.height)};
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr))
        return std::unexpected(std::string(image.message[0] ? image.message : "PNG image damaged"));
    for (std::uint32_t& p : out.pixels) {
        const std::uint32_t a = p >> 24;
        auto mul = [a](std::uint32_t c) { return (c * a + 127) / 255; };
        p = a << 24 | mul(p >> 16 & 0xFF) << 16 | mul(p >> 8 & 0xFF) << 8 | mul(p & 0xFF);
    }
    return out;
}

common::Result<std::string> encode_xcursor(std::span<const CursorFileFrame> frames, std::uint32_t nominal_size) {
    if (frames.empty()) return std::unexpected(std::string("no frames"));
    std::unique_ptr<XcursorImages, ImagesDeleter> images(XcursorImagesCreate(static_cast<int>(frames.size())));
    std::unique_ptr<XcursorComments, CommentsDeleter> comments(XcursorCommentsCreate(0));
    if (!images || !comments) return std::unexpected(std::string("out of memory"));
    for (const CursorFileFrame& frame : frames) {
        auto argb = decode_png_argb(frame.png);
        if (!argb) return std::unexpected(argb.error());
        XcursorImage* image = XcursorImageCreate(static_cast<int>(argb->width), static_cast<int>(argb->height));
        if (!image) return std::unexpected(std::string("out of memory"));
        images->images[images->nimage++] = image;  // owned by `images` from here on
        image->size = nominal_size;
        // libXcursor refuses to load a hotspot outside the image, which a .cur file may carry.
        image->xhot = std::min<std::uint32_t>(frame.hot_x, argb->width - 1);
        image->yhot = std::min<std::uint32_t>(frame.hot_y, argb->height - 1);
        image->delay = frame.delay_ms;
        std::memcpy(image->pixels, argb->pixels.data(), argb->pixels.size() * sizeof(std::uint32_t));
    }
    MemoryFile memory;
    XcursorFile file{&memory, memory_read, memory_write, memory_seek};
    if (!XcursorXcFileSave(&file, comments.get(), images.get()))
        return std::unexpected(std::string("Xcursor write failed"));
    return std::move(memory.bytes);
}

std::span<const XcursorRoleNames> xcursor_role_names() { return kRoleNames; }

const XcursorRoleNames* xcursor_names_for(std::string_view value_name) {
    for (const auto& role : kRoleNames)
        if (role.value_name == value_name) return &role;
    return nullptr;
}

common::Result<void> write_xcursor_theme(const fs::path& theme_dir, const XcursorThemeInfo& info,
                                         std::span<const XcursorRole> roles) {
    const fs::path cursors = theme_dir / "cursors";
    std::error_code ec;
    fs::create_directories(theme_dir, ec);
    if (ec) return std::unexpected(ec.message());
    // The index with our mark first: a theme cut short while it is written is known as ours.
    std::string index =
        fmt::format("[Icon Theme]\nName={}\nComment=Cursor theme written by Mizzlet\n", one_line(info.display_name));
    if (info.inherits && !one_line(*info.inherits).empty())
        index += fmt::format("Inherits={}\n", one_line(*info.inherits));
    index += std::string(kThemeMark) + "\n";
    if (auto written = common::write_file_replacing(theme_dir / "index.theme", index); !written) return written;
    fs::create_directory(cursors, ec);
    if (ec) return std::unexpected(ec.message());

    for (const XcursorRole& role : roles) {
        const XcursorRoleNames* names = xcursor_names_for(role.value_name);
        if (!names) continue;
        const fs::path primary = cursors / std::string(names->names.front());
        if (role.frames.empty()) {
            for (std::string_view name : names->names) fs::remove(cursors / std::string(name), ec);
            continue;
        }
        auto bytes = encode_xcursor(role.frames, info.nominal_size);
        if (!bytes) return std::unexpected(fmt::format("{}: {}", names->names.front(), bytes.error()));
        if (auto written = common::write_file_replacing(primary, *bytes); !written) return written;
        for (std::string_view alias : names->names.subspan(1))
            if (auto linked = link_replacing(std::string(names->names.front()), cursors / std::string(alias)); !linked)
                return linked;
    }
    return {};
}

bool is_our_xcursor_theme(const fs::path& dir) {
    std::error_code ec;
    if (!dir.filename().string().starts_with(kOurThemePrefix) || fs::is_symlink(dir, ec) || !fs::is_directory(dir, ec))
        return false;
    // Empty: ours, cut short after its index went (or before it came); nothing is lost with it.
    if (fs::is_empty(dir, ec) && !ec) return true;
    auto index = common::read_file(dir / "index.theme", 1 << 16);
    if (!index) return false;
    return index->find(std::string(kThemeMark) + "\n") != std::string::npos;
}

namespace {

// A link of ours: named like our themes, pointing at the folder of that name in `icons_dir`.
bool is_our_theme_link(const fs::path& link, const fs::path& icons_dir) {
    std::error_code ec;
    if (!link.filename().string().starts_with(kOurThemePrefix) || !fs::is_symlink(link, ec)) return false;
    const fs::path target = fs::read_symlink(link, ec);
    return !ec && target == icons_dir / link.filename();
}

void remove_if_our_theme(const fs::path& dir) {
    // A theme cut short while its index was written holds only that write's temporary: without
    // it the folder is empty, and known as ours.
    if (dir.filename().string().starts_with(kOurThemePrefix)) common::remove_stale_temporaries(dir / "index.theme");
    if (!is_our_xcursor_theme(dir)) return;
    // The index with our mark goes last, so a removal cut short is known as ours next time.
    std::vector<fs::path> first;
    std::error_code listed;
    for (fs::directory_iterator entry(dir, listed), none; !listed && entry != none; entry.increment(listed))
        if (entry->path().filename() != "index.theme") first.push_back(entry->path());
    std::error_code removed;
    for (const fs::path& part : first) fs::remove_all(part, removed);
    fs::remove_all(dir, removed);
}

}  // namespace

void prune_xcursor_themes(const fs::path& icons_dir, std::optional<std::string_view> keep) {
    std::error_code ec;
    for (fs::directory_iterator it(icons_dir, ec), end; !ec && it != end; it.increment(ec))
        if (!keep || it->path().filename() != *keep) remove_if_our_theme(it->path());
}

void remove_xcursor_theme(const fs::path& icons_dir, const fs::path& link_dir, std::string_view name) {
    if (!name.starts_with(kOurThemePrefix) || name.find('/') != std::string_view::npos) return;
    std::error_code ec;
    // The link first: none is left pointing at a deleted theme.
    if (!link_dir.empty() && !fs::equivalent(link_dir, icons_dir, ec) && is_our_theme_link(link_dir / name, icons_dir))
        fs::remove(link_dir / name, ec);
    remove_if_our_theme(icons_dir / name);
}

common::Result<void> link_xcursor_theme(const fs::path& link_dir, const fs::path& theme_dir) {
    std::error_code ec;
    const fs::path link = link_dir / theme_dir.filename();
    // Where both names are one folder the theme is found already.
    if (fs::equivalent(link_dir, theme_dir.parent_path(), ec)) return {};
    const auto status = fs::symlink_status(link, ec);
    if (fs::exists(status) && !is_our_theme_link(link, theme_dir.parent_path()))
        return std::unexpected(fmt::format("{}: exists and is not ours", link.string()));
    fs::create_directories(link_dir, ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", link_dir.string(), ec.message()));
    if (auto linked = link_replacing(theme_dir, link); !linked)
        return std::unexpected(fmt::format("{}: {}", link.string(), linked.error()));
    return {};
}

void prune_xcursor_theme_links(const fs::path& link_dir, const fs::path& icons_dir,
                               std::optional<std::string_view> keep) {
    std::error_code ec;
    if (fs::equivalent(link_dir, icons_dir, ec)) return;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(link_dir, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    for (const fs::path& entry : entries) {
        // A link cut short before its rename, its writer gone.
        if (auto name = common::temp_target_of(entry.filename().string()); name && name->starts_with(kOurThemePrefix)) {
            common::remove_stale_temporaries(link_dir / *name);
            continue;
        }
        if (keep && entry.filename() == *keep) continue;
        if (!is_our_theme_link(entry, icons_dir)) continue;
        std::error_code removed;
        fs::remove(entry, removed);
    }
}

}  // namespace mizzlet::platform
