// The Xcursor side: PNG frames decoded to premultiplied pixels, one Xcursor file read back byte
// by byte (header, table of contents, image chunks) and by libXcursor, a whole theme folder
// with its links, and the pruning that touches only our own themes.
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <X11/Xcursor/Xcursor.h>

#include "common/files.hpp"
#include "cursor/support.hpp"
#include "platform/cursor/cursor_xcursor.hpp"

using namespace mizzlet;
namespace fs = std::filesystem;

namespace {

std::uint32_t xcursor_u32_at(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
}

platform::CursorFileFrame frame(std::uint32_t px, std::uint32_t argb, std::uint16_t hx, std::uint16_t hy,
                                std::uint32_t delay) {
    return {cursor_test::make_png(px, px, argb), hx, hy, delay};
}

struct ImagesFree {
    void operator()(XcursorImages* images) const { XcursorImagesDestroy(images); }
};

}  // namespace

TEST(Xcursor, PngFramesDecodeToPremultipliedPixelsWithinBounds) {
    auto image = platform::decode_png_argb(cursor_test::make_png(3, 2, 0x80FF4000));
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, 3u);
    EXPECT_EQ(image->height, 2u);
    ASSERT_EQ(image->pixels.size(), 6u);
    EXPECT_EQ(image->pixels[0], 0x80802000u);
    EXPECT_FALSE(platform::decode_png_argb("not a png"));
    EXPECT_FALSE(platform::decode_png_argb(cursor_test::make_png(32, 32, 0).substr(0, 40)));  // cut short
    EXPECT_FALSE(platform::decode_png_argb(cursor_test::make_png(platform::kMaxCursorImageSide + 1, 1, 0)));
}

TEST(Xcursor, FileHasHeaderTableAndOneImageChunkPerFrame) {
    const std::vector<platform::CursorFileFrame> frames = {frame(32, 0xFFFFFFFF, 3, 4, 133),
                                                           frame(40, 0x80FFFFFF, 90, 2, 50)};
    auto bytes = platform::encode_xcursor(frames, 64);
    ASSERT_TRUE(bytes) << bytes.error();
    const std::string& b = *bytes;
    EXPECT_EQ(b.substr(0, 4), "Xcur");
    EXPECT_EQ(xcursor_u32_at(b, 4), 16u);       // header length
    EXPECT_EQ(xcursor_u32_at(b, 8), 0x10000u);  // file version 1.0
    ASSERT_EQ(xcursor_u32_at(b, 12), 2u);       // table entries
    const std::uint32_t sides[] = {32, 40};
    const std::uint32_t hot_x[] = {3, 39};  // held inside the image
    const std::uint32_t delays[] = {133, 50};
    const std::uint32_t first_pixel[] = {0xFFFFFFFF, 0x80808080};
    std::size_t end = 0;
    for (std::size_t i = 0; i < 2; ++i) {
        const std::size_t toc = 16 + 12 * i;
        EXPECT_EQ(xcursor_u32_at(b, toc), 0xFFFD0002u);  // image chunk
        EXPECT_EQ(xcursor_u32_at(b, toc + 4), 64u);      // nominal size
        const std::size_t at = xcursor_u32_at(b, toc + 8);
        ASSERT_LE(at + 36, b.size());
        EXPECT_EQ(xcursor_u32_at(b, at), 36u);
        EXPECT_EQ(xcursor_u32_at(b, at + 4), 0xFFFD0002u);
        EXPECT_EQ(xcursor_u32_at(b, at + 8), 64u);
        EXPECT_EQ(xcursor_u32_at(b, at + 12), 1u);
        EXPECT_EQ(xcursor_u32_at(b, at + 16), sides[i]);
        EXPECT_EQ(xcursor_u32_at(b, at + 20), sides[i]);
        EXPECT_EQ(xcursor_u32_at(b, at + 24), hot_x[i]);
        EXPECT_EQ(xcursor_u32_at(b, at + 32), delays[i]);
        EXPECT_EQ(xcursor_u32_at(b, at + 36), first_pixel[i]);
        end = std::max(end, at + 36 + std::size_t(sides[i]) * sides[i] * 4);
    }
    EXPECT_EQ(b.size(), end);
}

TEST(Xcursor, ThemeFolderLoadsWithLibXcursorAndLinksEveryName) {
    test_support::TempDir dir;
    const fs::path theme = dir / "mizzlet-capybara_64px";
    std::vector<platform::XcursorRole> roles = {
        {"Arrow", {frame(64, 0xFF102030, 3, 4, 133), frame(64, 0xFF405060, 3, 4, 133)}},
        {"Hand", {frame(48, 0xFF000000, 10, 1, 50)}},
        {"Wait", {}},
    };
    // A file left from an earlier pack for a role this one lacks goes.
    fs::create_directories(theme / "cursors");
    ASSERT_TRUE(common::write_file_replacing(theme / "cursors/watch", "old"));
    ASSERT_TRUE(platform::write_xcursor_theme(theme, {"Mizzlet 水豚\n噜噜", std::string("Adwaita"), 64}, roles));

    auto index = common::read_file(theme / "index.theme");
    ASSERT_TRUE(index);
    EXPECT_EQ(*index,
              "[Icon Theme]\nName=Mizzlet 水豚噜噜\nComment=Cursor theme written by Mizzlet\nInherits=Adwaita\n"
              "X-Mizzlet-Theme=true\n");
    EXPECT_TRUE(platform::is_our_xcursor_theme(theme));
    EXPECT_FALSE(fs::exists(theme / "cursors/watch"));

    std::unique_ptr<XcursorImages, ImagesFree> arrow(
        XcursorFilenameLoadAllImages((theme / "cursors/left_ptr").c_str()));
    ASSERT_TRUE(arrow);
    ASSERT_EQ(arrow->nimage, 2);
    for (int i = 0; i < 2; ++i) {
        const XcursorImage* image = arrow->images[i];
        EXPECT_EQ(image->size, 64u);
        EXPECT_EQ(image->width, 64u);
        EXPECT_EQ(image->xhot, 3u);
        EXPECT_EQ(image->yhot, 4u);
        EXPECT_EQ(image->delay, 133u);
    }
    EXPECT_EQ(arrow->images[1]->pixels[0], 0xFF405060u);
    for (const char* alias : {"default", "arrow", "top_left_arrow"}) {
        EXPECT_TRUE(fs::is_symlink(theme / "cursors" / alias)) << alias;
        EXPECT_EQ(fs::read_symlink(theme / "cursors" / alias), "left_ptr") << alias;
    }
    std::unique_ptr<XcursorImages, ImagesFree> hand(XcursorFilenameLoadAllImages((theme / "cursors/pointer").c_str()));
    ASSERT_TRUE(hand);
    EXPECT_EQ(hand->images[0]->width, 48u);
    EXPECT_EQ(hand->images[0]->xhot, 10u);
}

TEST(Xcursor, EverySeventeenRolesHasItsOwnFileName) {
    std::set<std::string_view> seen;
    ASSERT_EQ(platform::xcursor_role_names().size(), 17u);
    for (const auto& role : platform::xcursor_role_names())
        for (std::string_view name : role.names) EXPECT_TRUE(seen.insert(name).second) << name;
    EXPECT_EQ(platform::xcursor_names_for("IBeam")->names.front(), "xterm");
    EXPECT_EQ(platform::xcursor_names_for("Hand")->names.front(), "hand2");
    EXPECT_EQ(platform::xcursor_names_for("Wait")->names.front(), "watch");
    EXPECT_EQ(platform::xcursor_names_for("arrow"), nullptr);
}

TEST(Xcursor, PruningRemovesOnlyOurMarkedThemes) {
    test_support::TempDir icons;
    auto theme = [&](const std::string& name, bool ours) {
        const platform::XcursorRole role{"Arrow", {frame(32, 0xFF000000, 0, 0, 0)}};
        ASSERT_TRUE(platform::write_xcursor_theme(icons / name, {"x", std::nullopt, 32}, std::span(&role, 1)));
        if (!ours) {
            ASSERT_TRUE(common::write_file_replacing(icons / name / "index.theme", "[Icon Theme]\nName=x\n"));
        }
    };
    theme("mizzlet-capybara_64px", true);
    theme("mizzlet-usagi_48px", true);
    theme("mizzlet-someone-elses", false);
    theme("Breeze", false);
    fs::create_directory_symlink(icons / "mizzlet-usagi_48px", icons / "mizzlet-link");

    platform::prune_xcursor_themes(icons.path(), "mizzlet-capybara_64px");
    EXPECT_TRUE(fs::exists(icons / "mizzlet-capybara_64px"));
    EXPECT_FALSE(fs::exists(icons / "mizzlet-usagi_48px"));
    EXPECT_TRUE(fs::exists(icons / "mizzlet-someone-elses/cursors/left_ptr"));
    EXPECT_TRUE(fs::exists(icons / "Breeze"));
    EXPECT_TRUE(fs::is_symlink(icons / "mizzlet-link"));

    platform::prune_xcursor_themes(icons.path(), std::nullopt);
    EXPECT_FALSE(fs::exists(icons / "mizzlet-capybara_64px"));
    EXPECT_TRUE(fs::exists(icons / "Breeze"));
}
