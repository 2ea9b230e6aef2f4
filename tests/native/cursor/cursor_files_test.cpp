// The Windows cursor files as the installation writes them: byte layouts, the values derived
// from a payload, and the files read back by our own reader and by icoutils' icotool.
#include <array>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "common/files.hpp"
#include "cursor/cursor_files.hpp"
#include "cursor/support.hpp"
#include "platform/cursor/cursor_xcursor.hpp"
#include "support/process.hpp"

using namespace mizzlet;

namespace {

std::uint32_t u32_at(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
}
std::uint16_t u16_at(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

}  // namespace

TEST(CursorFiles, DerivedValuesFollowTheirLimits) {
    struct Case {
        std::uint32_t in;
        std::uint32_t base, bitmap_byte, rate;
    } cases[] = {
        // in: sizePx for the base size, bitmapPx for the byte, frameDurationMs for the rate
        {0, 32, 32, 1},      {8, 32, 32, 1},      {10, 32, 32, 1},    {20, 32, 32, 1},
        {25, 32, 32, 2},     {64, 64, 64, 4},     {135, 135, 135, 8}, {144, 144, 144, 9},
        {200, 144, 200, 12}, {255, 144, 255, 15}, {256, 144, 0, 15},  {300, 144, 0, 18},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cursor::cursor_base_size(c.in), c.base) << c.in;
        EXPECT_EQ(cursor::cursor_bitmap_byte(c.in), c.bitmap_byte) << c.in;
        EXPECT_EQ(cursor::display_rate_jiffies(c.in), c.rate) << c.in;
    }
    EXPECT_EQ(cursor::display_rate_jiffies(4'294'967'295u), 257'698'038u);
}

TEST(CursorFiles, CursorImageIsTheHeaderAndThePngUnchanged) {
    const std::string png = "\x89PNG odd";  // 9 bytes; never decoded here
    const std::string cur = cursor::encode_cur_frame(png, 0, 70, 65535);
    ASSERT_EQ(cur.size(), 22 + png.size());
    EXPECT_EQ(u16_at(cur, 0), 0);
    EXPECT_EQ(u16_at(cur, 2), 2);
    EXPECT_EQ(u16_at(cur, 4), 1);
    EXPECT_EQ(cur[6], 0);
    EXPECT_EQ(cur[7], 0);
    EXPECT_EQ(cur[8], 0);
    EXPECT_EQ(cur[9], 0);
    EXPECT_EQ(u16_at(cur, 10), 70);
    EXPECT_EQ(u16_at(cur, 12), 65535);
    EXPECT_EQ(u32_at(cur, 14), png.size());
    EXPECT_EQ(u32_at(cur, 18), 22u);
    EXPECT_EQ(cur.substr(22), png);
}

TEST(CursorFiles, AnimatedCursorLayoutPadsOddFramesAndCountsThePadding) {
    const std::array<std::string, 3> images = {std::string(23, 'a'), std::string(30, 'b'), std::string(1, 'c')};
    const std::string ani = cursor::encode_ani_file(images, 8);
    const std::uint32_t list = 4 + (8 + 23 + 1) + (8 + 30) + (8 + 1 + 1);
    ASSERT_EQ(ani.size(), 64 + list);
    EXPECT_EQ(ani.substr(0, 4), "RIFF");
    EXPECT_EQ(u32_at(ani, 4), 56 + list);
    EXPECT_EQ(ani.substr(8, 8), "ACONanih");
    EXPECT_EQ(u32_at(ani, 16), 36u);
    const std::uint32_t header[9] = {36, 3, 3, 0, 0, 0, 0, 8, 1};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(u32_at(ani, 20 + 4 * i), header[i]) << i;
    EXPECT_EQ(ani.substr(56, 4), "LIST");
    EXPECT_EQ(u32_at(ani, 60), list);
    EXPECT_EQ(ani.substr(64, 8), "framicon");
    EXPECT_EQ(u32_at(ani, 72), 23u);
    EXPECT_EQ(ani[76 + 23], '\0');  // the pad byte
    EXPECT_EQ(ani.substr(77 + 23, 4), "icon");
    EXPECT_EQ(ani.back(), '\0');
    EXPECT_EQ(ani.find("rate"), std::string::npos);
    EXPECT_EQ(ani.find("seq "), std::string::npos);
}

TEST(CursorFiles, OurReaderGetsBackFramesHotspotsAndTiming) {
    std::vector<std::string> pngs = {cursor_test::make_png(32, 32, 0xFF112233),
                                     cursor_test::make_png(48, 48, 0x80FFFFFF)};
    std::vector<std::string> images;
    for (const auto& png : pngs) images.push_back(cursor::encode_cur_frame(png, 48, 5, 9));
    auto frames = platform::read_windows_cursor_frames(cursor::encode_ani_file(images, 8));
    ASSERT_TRUE(frames) << frames.error();
    ASSERT_EQ(frames->size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ((*frames)[i].png, pngs[i]);
        EXPECT_EQ((*frames)[i].hot_x, 5);
        EXPECT_EQ((*frames)[i].hot_y, 9);
        EXPECT_EQ((*frames)[i].delay_ms, 133u);  // 8 jiffies
    }
}

TEST(CursorFiles, DamagedFilesAreRefusedNotOverread) {
    const std::string png = cursor_test::make_png(32, 32, 0xFF000000);
    const std::string ani = cursor::encode_ani_file(std::array{cursor::encode_cur_frame(png, 32, 0, 0)}, 4);
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"cut in the header", ani.substr(0, 40)},
        {"cut in the frame", ani.substr(0, ani.size() - 30)},
        {"frame not a png", cursor::encode_ani_file(std::array{cursor::encode_cur_frame("BM not png", 32, 0, 0)}, 4)},
        {"no frames", cursor::encode_ani_file(std::array<std::string, 0>{}, 4)},
        {"cursor image with a huge offset",
         std::string("\0\0\2\0\1\0", 6) + std::string(8, '\0') + std::string("\x10\0\0\0\xff\xff\xff\x7f", 8)},
    };
    for (const Case& c : cases) EXPECT_FALSE(platform::read_windows_cursor_frames(c.bytes)) << c.what;
}

// icoutils reads what we write: size bytes (0 is 256) and hotspots.
TEST(CursorFiles, IcotoolListsEachCursorImage) {
    if (!std::filesystem::exists("/usr/bin/icotool")) GTEST_SKIP() << "icoutils is not installed";
    test_support::TempDir dir;
    struct Case {
        std::uint32_t bitmap_px;
        std::uint16_t hot_x, hot_y;
        const char* expected;
    } cases[] = {
        {64, 3, 4,
         "--cursor --index=1 --width=64 --height=64 --bit-depth=32 --palette-size=0 --hotspot-x=3 --hotspot-y=4"},
        {300, 70, 0,
         "--cursor --index=1 --width=256 --height=256 --bit-depth=32 --palette-size=0 --hotspot-x=70 --hotspot-y=0"},
        {10, 0, 31,
         "--cursor --index=1 --width=32 --height=32 --bit-depth=32 --palette-size=0 --hotspot-x=0 --hotspot-y=31"},
    };
    for (const Case& c : cases) {
        const auto file = dir / "frame.cur";
        const std::uint8_t byte = cursor::cursor_bitmap_byte(c.bitmap_px);
        const std::uint32_t px = byte == 0 ? 256 : byte;
        ASSERT_TRUE(common::write_file_replacing(
            file, cursor::encode_cur_frame(cursor_test::make_png(px, px, 0xFF00FF00), byte, c.hot_x, c.hot_y)));
        auto run = test_support::run_process({"/usr/bin/icotool", "-l", file.string()}, "");
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.out, std::string(c.expected) + "\n") << c.bitmap_px;
    }
}
