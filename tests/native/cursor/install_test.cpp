// Installing and restoring in a temporary home: what a pack leaves on disk, in the settings
// store and on the desktop; the exact way back; payloads that are refused before anything is
// written; failures that leave the user's setting and the state alone.
#include <string>

#include <gtest/gtest.h>
#include <X11/Xcursor/Xcursor.h>

#include "common/files.hpp"
#include "common/json.hpp"
#include "cursor/install.hpp"
#include "cursor/scheme.hpp"
#include "cursor/support.hpp"
#include "platform/cursor/cursor_xcursor.hpp"
#include "support/without_file_override.hpp"

using namespace mizzlet;
using cursor_test::CursorHome;
using cursor_test::pack_json;
using cursor_test::state_json;
using nlohmann::json;
using platform::DesktopCursorValues;
namespace fs = std::filesystem;

namespace {

cursor::CursorPackPayload payload(const json& value) {
    auto read = cursor::read_cursor_pack_payload(value);
    if (!read) ADD_FAILURE() << read.error();
    return read.value_or(cursor::CursorPackPayload{});
}

common::Result<cursor::CursorThemeStatus> install_pack(CursorHome& h, const json& value) {
    return cursor::apply_cursor_pack_job(h.app, *h.services, payload(value));
}

// Every file below a folder, as relative paths (links included).
std::vector<std::string> files_below(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (!it->is_directory()) out.push_back(fs::relative(it->path(), dir).string());
    std::sort(out.begin(), out.end());
    return out;
}

// How many images the theme's file of an Xcursor name holds (0: no such file).
int images_of(const fs::path& file) {
    XcursorImages* images = XcursorFilenameLoadAllImages(file.c_str());
    if (!images) return 0;
    const int n = images->nimage;
    XcursorImagesDestroy(images);
    return n;
}

std::string status_text(const cursor::CursorThemeStatus& status) {
    return common::dump_compact(cursor::cursor_status_to_json(status));
}

}  // namespace

TEST(CursorInstall, PackBecomesFilesSchemeStateAndTheDesktopTheme) {
    CursorHome h;
    auto status = install_pack(h, pack_json());
    ASSERT_TRUE(status) << status.error();
    const std::string expected =
        R"({"active":true,"packId":"capybara","packName":"水豚噜噜","sizeId":"md","sizePx":64,)"
        R"("appliedAt":1700000000,"platform":"linux","supported":true})";
    EXPECT_EQ(status_text(*status), expected);
    auto events = h.app.emitted();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "cursor-theme-changed");
    EXPECT_EQ(common::dump_compact(events[0].sent), expected);

    const fs::path pack = h.data() / "cursors/capybara_64px";
    EXPECT_EQ(files_below(h.data() / "cursors"),
              (std::vector<std::string>{"capybara_64px/link.ani", "capybara_64px/normal.ani"}));
    auto normal = common::read_file(pack / "normal.ani");
    ASSERT_TRUE(normal);
    auto frames = platform::read_windows_cursor_frames(*normal);
    ASSERT_TRUE(frames) << frames.error();
    ASSERT_EQ(frames->size(), 2u);
    EXPECT_EQ((*frames)[0].hot_x, 3);
    EXPECT_EQ((*frames)[0].delay_ms, 133u);                             // 135 ms -> 8 jiffies
    EXPECT_EQ(static_cast<unsigned char>((*normal)[64 + 12 + 6]), 64);  // first image's width byte

    // The store keeps our theme and, from before it, the user's setting: the way back.
    EXPECT_EQ(h.settings(), (platform::CursorSettings{platform::OurCursorTheme{"mizzlet-capybara_64px", 64},
                                                      platform::DesktopCursorSetting{DesktopCursorValues{"Breeze", 24},
                                                                                     DesktopCursorValues{}}}));

    auto state = common::read_file(h.data() / "cursor-theme-state.json");
    ASSERT_TRUE(state);
    EXPECT_EQ(
        *state,
        "{\n  \"active\": true,\n  \"packId\": \"capybara\",\n  \"packName\": \"水豚噜噜\",\n  \"sizeId\": \"md\",\n"
        "  \"sizePx\": 64,\n  \"activeDir\": \"capybara_64px\",\n  \"appliedAt\": 1700000000\n}");
    EXPECT_EQ(files_below(h.data()),
              (std::vector<std::string>{"cursor-settings.json", "cursor-theme-state.json",
                                        "cursors/capybara_64px/link.ani", "cursors/capybara_64px/normal.ani"}));

    // The desktop shows it: our theme with the pack's frames, named in both settings.
    const platform::DesktopCursorValues ours{"mizzlet-capybara_64px", 64};
    EXPECT_EQ(h.desktop->setting.gsettings, ours);
    EXPECT_EQ(h.desktop->setting.x_resources, ours);
    const auto index = common::read_file(h.icons() / "mizzlet-capybara_64px/index.theme").value_or("");
    EXPECT_NE(index.find("Name=Mizzlet 水豚噜噜\nComment="), std::string::npos) << index;
    XcursorImages* arrow = XcursorFilenameLoadAllImages((h.icons() / "mizzlet-capybara_64px/cursors/left_ptr").c_str());
    ASSERT_TRUE(arrow);
    EXPECT_EQ(arrow->nimage, 2);
    EXPECT_EQ(arrow->images[0]->xhot, 3u);
    EXPECT_EQ(arrow->images[0]->yhot, 4u);
    EXPECT_EQ(arrow->images[0]->size, 64u);
    XcursorImagesDestroy(arrow);
    EXPECT_TRUE(fs::exists(h.icons() / "mizzlet-capybara_64px/cursors/hand2"));
    EXPECT_FALSE(fs::exists(h.icons() / "mizzlet-capybara_64px/cursors/xterm"));  // from the user's theme
}

TEST(CursorInstall, ApplyTwiceThenRestoreGivesBackTheExactPreviousSetting) {
    CursorHome h;
    h.desktop->setting = {platform::DesktopCursorValues{"Breeze", std::nullopt},
                          platform::DesktopCursorValues{"DMZ-White", 24}};
    const auto desktop_before = h.desktop->setting;

    ASSERT_TRUE(install_pack(h, pack_json("capybara", 64)));
    ASSERT_TRUE(install_pack(h, pack_json("usagi", 48, {state_json("normal", "Arrow", 1)})));
    EXPECT_EQ(files_below(h.data() / "cursors"), (std::vector<std::string>{"usagi_48px/normal.ani"}));
    EXPECT_EQ(h.desktop->setting.gsettings, (platform::DesktopCursorValues{"mizzlet-usagi_48px", 48}));
    EXPECT_FALSE(fs::exists(h.icons() / "mizzlet-capybara_64px"));
    // Linked where older libXcursor looks; the earlier theme's link went with it. A link of
    // someone else's beside it is left alone.
    const fs::path old_icons = h.home.path() / ".icons";
    EXPECT_EQ(fs::read_symlink(old_icons / "mizzlet-usagi_48px"), h.icons() / "mizzlet-usagi_48px");
    EXPECT_FALSE(fs::exists(fs::symlink_status(old_icons / "mizzlet-capybara_64px")));
    fs::create_directory_symlink(h.icons() / "Breeze", old_icons / "mizzlet-not-ours");
    const auto index = common::read_file(h.icons() / "mizzlet-usagi_48px/index.theme").value_or("");
    EXPECT_NE(index.find("Inherits=Breeze\n"), std::string::npos) << index;

    auto restored = cursor::restore_cursor_scheme(h.app, *h.services);
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(status_text(*restored), R"({"active":false,"packId":null,"packName":null,"sizeId":null,"sizePx":null,)"
                                      R"("appliedAt":null,"platform":"linux","supported":true})");
    EXPECT_EQ(h.desktop->setting, desktop_before);
    EXPECT_EQ(h.settings(), platform::CursorSettings{});
    EXPECT_EQ(files_below(h.data()), (std::vector<std::string>{"cursor-settings.json", "cursor-theme-state.json"}));
    EXPECT_TRUE(files_below(h.icons()).empty());
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(old_icons)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"mizzlet-not-ours"});
    EXPECT_EQ(common::read_file(h.data() / "cursor-theme-state.json").value_or(""),
              "{\n  \"active\": false,\n  \"packId\": null,\n  \"packName\": null,\n  \"sizeId\": null,\n"
              "  \"sizePx\": null,\n  \"activeDir\": null,\n  \"appliedAt\": null\n}");
    EXPECT_EQ(h.app.emitted().back().name, "cursor-theme-changed");
}

// The way back is what the user had just before the latest installation: a change made from
// outside since the one before (a theme of the user's, a reset) is what the restore gives back;
// a part still showing our theme keeps what was there before ours.
TEST(CursorInstall, RestoreGivesBackWhatTheUserHadJustBeforeTheLatestApply) {
    using platform::DesktopCursorSetting;
    const DesktopCursorSetting before{DesktopCursorValues{"Breeze", std::nullopt},
                                      DesktopCursorValues{"DMZ-White", 24}};
    const DesktopCursorValues whiteglass{"whiteglass", 48};
    struct Case {
        const char* what;
        bool restore_between;                              // a restore before the change
        std::optional<DesktopCursorValues> gsettings_now;  // set from outside (none: left)
        DesktopCursorSetting restored;
    } cases[] = {
        {"nothing changed", false, std::nullopt, before},
        {"the user's own theme, set while ours was shown", false, whiteglass, {whiteglass, before.x_resources}},
        {"reset to the default while ours was shown",
         false,
         DesktopCursorValues{},
         {DesktopCursorValues{}, before.x_resources}},
        {"changed after a restore", true, whiteglass, {whiteglass, before.x_resources}},
        {"reset after a restore", true, DesktopCursorValues{}, {DesktopCursorValues{}, before.x_resources}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CursorHome h;
        h.desktop->setting = before;
        ASSERT_TRUE(install_pack(h, pack_json("capybara", 64)));
        if (c.restore_between) {
            ASSERT_TRUE(cursor::restore_cursor_scheme(h.app, *h.services));
        }
        DesktopCursorSetting now = h.desktop->setting;
        if (c.gsettings_now) now.gsettings = c.gsettings_now;
        h.desktop->change(now);
        ASSERT_TRUE(install_pack(h, pack_json("usagi", 48)));
        EXPECT_EQ(h.desktop->setting, (DesktopCursorSetting{DesktopCursorValues{"mizzlet-usagi_48px", 48},
                                                            DesktopCursorValues{"mizzlet-usagi_48px", 48}}));
        ASSERT_TRUE(cursor::restore_cursor_scheme(h.app, *h.services));
        EXPECT_EQ(h.desktop->setting, c.restored);
    }
}

TEST(CursorInstall, RestoreWithoutABackupPutsTheDesktopsDefaultWhereOursWas) {
    CursorHome h;
    ASSERT_TRUE(install_pack(h, pack_json()));
    fs::remove(h.store().file());                                           // the way back is lost
    h.desktop->setting.x_resources = DesktopCursorValues{"DMZ-White", 24};  // the user's own, set since
    auto restored = cursor::restore_cursor_scheme(h.app, *h.services);
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(h.desktop->setting.gsettings, DesktopCursorValues{});  // our size goes with our theme
    EXPECT_EQ(h.desktop->setting.x_resources, (DesktopCursorValues{"DMZ-White", 24}));
    EXPECT_TRUE(files_below(h.icons()).empty());
    // Nothing of ours left: a second restore changes nothing and still succeeds.
    auto again = cursor::restore_cursor_scheme(h.app, *h.services);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(h.desktop->setting.gsettings, DesktopCursorValues{});
    EXPECT_FALSE(again->active);
}

TEST(CursorInstall, AnUnsetSettingIsUnsetAgainAfterRestore) {
    CursorHome h;
    h.desktop->setting = {DesktopCursorValues{}, DesktopCursorValues{}};  // a fresh session: the defaults
    ASSERT_TRUE(install_pack(h, pack_json("capybara", 144)));
    EXPECT_EQ(h.desktop->setting.x_resources, (DesktopCursorValues{"mizzlet-capybara_144px", 144}));
    ASSERT_TRUE(cursor::restore_cursor_scheme(h.app, *h.services));
    EXPECT_EQ(h.desktop->setting, (platform::DesktopCursorSetting{DesktopCursorValues{}, DesktopCursorValues{}}));
}

TEST(CursorInstall, DesktopWithoutGSettingsGetsItsXResourcesOnly) {
    CursorHome h;
    h.desktop->setting = {std::nullopt, DesktopCursorValues{"DMZ-White", 24}};
    ASSERT_TRUE(install_pack(h, pack_json()));
    EXPECT_EQ(h.desktop->setting,
              (platform::DesktopCursorSetting{std::nullopt, DesktopCursorValues{"mizzlet-capybara_64px", 64}}));
    ASSERT_TRUE(cursor::restore_cursor_scheme(h.app, *h.services));
    EXPECT_EQ(h.desktop->setting, (platform::DesktopCursorSetting{std::nullopt, DesktopCursorValues{"DMZ-White", 24}}));
}

TEST(CursorInstall, SizesFoldersAndRepeatedRoles) {
    struct Case {
        const char* what;
        std::uint32_t size_px;
        json states;
        const char* folder;
        std::uint32_t base;
        int arrow_images, hand_images;  // in the theme
    } cases[] = {
        {"small size", 20, {state_json("normal", "Arrow", 1)}, "capybara_32px", 32, 1, 0},
        {"large size", 200, {state_json("normal", "Arrow", 1)}, "capybara_144px", 144, 1, 0},
        // The later state's file replaces the earlier one, and both roles show it.
        {"one id for two roles",
         48,
         {state_json("normal", "Arrow", 1), state_json("normal", "Hand", 3)},
         "capybara_48px",
         48,
         3,
         3},
        // The later state's file is the role's.
        {"one role twice",
         48,
         {state_json("normal", "Arrow", 1), state_json("help", "Arrow", 2)},
         "capybara_48px",
         48,
         2,
         0},
    };
    for (const Case& c : cases) {
        CursorHome h;
        auto status = install_pack(h, pack_json("capybara", c.size_px, c.states));
        ASSERT_TRUE(status) << c.what << ": " << status.error();
        EXPECT_EQ(status->size_px, c.size_px) << c.what;  // as received, not limited
        const fs::path folder = h.data() / "cursors" / c.folder;
        EXPECT_TRUE(fs::is_directory(folder)) << c.what;
        const std::string theme = std::string("mizzlet-") + c.folder;
        EXPECT_EQ(h.desktop->setting.x_resources, (DesktopCursorValues{theme, static_cast<std::int32_t>(c.base)}))
            << c.what;
        EXPECT_EQ(images_of(h.icons() / theme / "cursors/left_ptr"), c.arrow_images) << c.what;
        EXPECT_EQ(images_of(h.icons() / theme / "cursors/hand2"), c.hand_images) << c.what;
    }
}

TEST(CursorInstall, BadPayloadsAreRefusedBeforeAnythingIsWritten) {
    json middle_without_frames = {state_json("normal", "Arrow", 1), state_json("help", "Help", 0),
                                  state_json("link", "Hand", 1)};
    json bad_base64 = {state_json("normal", "Arrow", 1)};
    bad_base64[0]["framesPng"].push_back("iVBORw0KGgo*");
    json data_url = {state_json("normal", "Arrow", 1)};
    data_url[0]["framesPng"][0] = "data:image/png;base64,abc";
    json not_png = {state_json("normal", "Arrow", 1)};
    not_png[0]["framesPng"].push_back(common::base64_encode("GIF89a" + std::string(64, '\0')));
    json too_many_states = json::array();
    for (int i = 0; i < 35; ++i) too_many_states.push_back(state_json("normal", "Arrow", 1));
    json too_much_text = {state_json("normal", "Arrow", 1)};
    too_much_text[0]["framesPng"][0] = std::string((32u << 20) + 4, 'A');
    struct Case {
        const char* what;
        json pack;
        std::string error;
    } cases[] = {
        {"empty state list", pack_json("capybara", 64, json::array()), "指针状态列表不能为空"},
        {"a role without frames", pack_json("capybara", 64, middle_without_frames), "状态 help 缺少动画帧数据"},
        {"bad Base64", pack_json("capybara", 64, bad_base64), "PNG Base64 解码失败: Invalid symbol or padding"},
        {"bad Base64 after a data-URL header", pack_json("capybara", 64, data_url),
         "PNG Base64 解码失败: Invalid input length 3"},
        {"a frame that is no image", pack_json("capybara", 64, not_png),
         "状态 normal 的 PNG 帧无法解码: Not a PNG file"},
        {"pack id with a slash", pack_json("a/b"), "无效的指针包 ID: a/b"},
        {"pack id going up", pack_json(".."), "无效的指针包 ID: .."},
        {"pack id empty", pack_json(""), "无效的指针包 ID: "},
        {"state id going up", pack_json("capybara", 64, {state_json("../../x", "Arrow", 1)}),
         "无效的指针状态 ID: ../../x"},
        {"state id with a dot", pack_json("capybara", 64, {state_json("normal.x", "Arrow", 1)}),
         "无效的指针状态 ID: normal.x"},
        {"unknown role", pack_json("capybara", 64, {state_json("normal", "arrow", 1)}), "未知的指针角色: arrow"},
        // The size bounds: frames per state, side per frame (read from the header, never decoded),
        // states and text in all.
        {"17 frames in a state", pack_json("capybara", 64, {state_json("normal", "Arrow", 17)}),
         "指针包过大: 状态 normal 有 17 帧，最多 16 帧"},
        {"a frame of 257 pixels",
         pack_json("capybara", 64, {state_json("normal", "Arrow", 1), state_json("link", "Hand", 1, 257)}),
         "指针包过大: 状态 link 的帧为 257x257 像素，最多 256x256"},
        {"35 states", pack_json("capybara", 64, too_many_states), "指针包过大: 35 个状态，最多 34 个"},
        {"32 MiB of frame text and more", pack_json("capybara", 64, too_much_text),
         "指针包过大: 帧数据共 33554436 字节，最多 33554432 字节"},
    };
    for (const Case& c : cases) {
        CursorHome h;
        auto status = install_pack(h, c.pack);
        ASSERT_FALSE(status) << c.what;
        EXPECT_EQ(status.error(), c.error) << c.what;
        EXPECT_TRUE(files_below(h.home.path()).empty()) << c.what;
        EXPECT_TRUE(h.app.emitted().empty()) << c.what;
        EXPECT_EQ(h.desktop->changes, 0u) << c.what;
    }
}

TEST(CursorInstall, PayloadReaderNamesTheFault) {
    json base = pack_json();
    auto with = [&](const std::function<void(json&)>& change) {
        json v = base;
        change(v);
        return v;
    };
    struct Case {
        const char* what;
        json value;
        const char* error;
    } cases[] = {
        {"not an object", json::array(), "expected an object, found a list"},
        {"missing pack id", with([](json& v) { v.erase("packId"); }), "missing field `packId`"},
        {"size out of u32", with([](json& v) { v["sizePx"] = 4294967296; }),
         "sizePx: expected a u32, found the number 4294967296"},
        {"negative size", with([](json& v) { v["frameDurationMs"] = -1; }),
         "frameDurationMs: expected a u32, found the number -1"},
        {"states not a list", with([](json& v) { v["states"] = "x"; }),
         "states: expected a list, found the string \"x\""},
        {"state without winKey", with([](json& v) { v["states"][1].erase("winKey"); }),
         "states[1]: missing field `winKey`"},
        {"hotspot as text", with([](json& v) { v["states"][0]["hotX"] = "3"; }),
         "states[0].hotX: expected a u32, found the string \"3\""},
        {"frame not text", with([](json& v) { v["states"][0]["framesPng"][1] = 5; }),
         "states[0].framesPng[1]: expected a string, found the number 5"},
    };
    for (const Case& c : cases) {
        auto read = cursor::read_cursor_pack_payload(c.value);
        ASSERT_FALSE(read) << c.what;
        EXPECT_EQ(read.error(), c.error) << c.what;
    }
    // Optional members may be absent or null; unknown ones are skipped.
    auto read = cursor::read_cursor_pack_payload(with([](json& v) {
        v["bitmapPx"] = nullptr;
        v["extra"] = {1, 2};
        v["states"][0]["strip1xPng"] = nullptr;
        v["states"][0].erase("framesPng");
    }));
    ASSERT_TRUE(read) << read.error();
    EXPECT_FALSE(read->bitmap_px);
    EXPECT_TRUE(read->states[0].frames_png.empty());
}

TEST(CursorInstall, BackupThatCannotBeTakenStopsBeforeAnythingIsTouched) {
    struct Case {
        const char* what;
        std::function<std::string(CursorHome&)> arrange;  // gives the error expected
    } cases[] = {
        {"the store's file is a folder",
         [](CursorHome& h) {
             const fs::path store = h.store().file();
             fs::create_directories(store);
             return "无法写入指针备份 " + store.string() + ": Is a directory";
         }},
        // A display out of reach for a moment is not "no X resources": a backup without them
        // would leave the pack's theme set for good after a restore.
        {"the desktop's setting cannot be read",
         [](CursorHome& h) {
             h.desktop->fail_read = "cannot open display :9";
             return std::string("无法写入指针备份 cannot open display :9");
         }},
    };
    for (const Case& c : cases) {
        CursorHome h;
        const std::string error = c.arrange(h);
        auto status = install_pack(h, pack_json());
        ASSERT_FALSE(status) << c.what;
        EXPECT_EQ(status.error(), error) << c.what;
        EXPECT_FALSE(h.settings().earlier) << c.what;
        EXPECT_FALSE(fs::exists(h.data() / "cursors")) << c.what;
        EXPECT_FALSE(fs::exists(h.icons())) << c.what;
        EXPECT_EQ(h.desktop->changes, 0u) << c.what;
    }
}

TEST(CursorInstall, FailuresAfterTheBackupLeaveStateAndEventsAlone) {
    struct Case {
        const char* what;
        std::function<void(CursorHome&)> arrange;
        std::function<std::string(CursorHome&)> error;
    } cases[] = {
        {"the pack folder cannot be made",
         [](CursorHome& h) {
             fs::create_directories(h.data());
             ASSERT_TRUE(common::write_file_replacing(h.data() / "cursors", "a file"));
         },
         [](CursorHome& h) {
             return "无法创建指针目录 " + (h.data() / "cursors/capybara_64px").string() + ": Not a directory";
         }},
        {"a cursor file not writable",
         [](CursorHome& h) {
             h.services->write_file = [](const fs::path& path, std::string_view bytes) -> common::Result<void> {
                 if (path.filename() == "link.ani") return std::unexpected(std::string("Read-only file system"));
                 return common::write_file_replacing(path, bytes);
             };
         },
         [](CursorHome&) -> std::string { return "写入 link.ani 失败: Read-only file system"; }},
        {"the icons folder is a file",
         [](CursorHome& h) {
             fs::create_directories(h.icons().parent_path());
             ASSERT_TRUE(common::write_file_replacing(h.icons(), "a file"));
         },
         [](CursorHome& h) { return "刷新桌面指针主题失败: " + h.icons().string() + ": Not a directory"; }},
        {"the theme's folder is taken",
         [](CursorHome& h) {
             fs::create_directories(h.icons());
             ASSERT_TRUE(common::write_file_replacing(h.icons() / "mizzlet-capybara_64px", "a file"));
         },
         [](CursorHome& h) {
             return "刷新桌面指针主题失败: " + (h.icons() / "mizzlet-capybara_64px").string() + ": Not a directory";
         }},
    };
    for (const Case& c : cases) {
        CursorHome h;
        c.arrange(h);
        auto status = install_pack(h, pack_json());
        ASSERT_FALSE(status) << c.what;
        EXPECT_EQ(status.error(), c.error(h)) << c.what;
        EXPECT_FALSE(fs::exists(h.data() / "cursor-theme-state.json")) << c.what;
        EXPECT_TRUE(h.app.emitted().empty()) << c.what;
        EXPECT_EQ(h.desktop->changes, 0u) << c.what;
        EXPECT_TRUE(h.settings().earlier) << c.what;  // the way back stays for a later restore
    }
    // A folder this job made holds nothing anyone points at yet: it goes with the failure.
    CursorHome h;
    cases[1].arrange(h);
    ASSERT_FALSE(install_pack(h, pack_json()));
    EXPECT_FALSE(fs::exists(h.data() / "cursors/capybara_64px"));
}

TEST(CursorInstall, FailedRestoreKeepsTheBackupAndPacksForTheNextTry) {
    CursorHome h;
    const auto before = h.desktop->setting;
    ASSERT_TRUE(install_pack(h, pack_json()));
    h.desktop->fail_write = "cannot reach the display";
    auto failed = cursor::restore_cursor_scheme(h.app, *h.services);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "无法恢复桌面指针设置: cannot reach the display");
    EXPECT_EQ(h.settings().earlier, before);
    EXPECT_TRUE(fs::exists(h.data() / "cursors/capybara_64px/normal.ani"));
    EXPECT_TRUE(fs::exists(h.icons() / "mizzlet-capybara_64px"));
    EXPECT_TRUE(cursor::read_cursor_theme_status(h.app).active);
    h.desktop->fail_write.reset();
    ASSERT_TRUE(cursor::restore_cursor_scheme(h.app, *h.services));
    EXPECT_EQ(h.desktop->setting, before);
    EXPECT_EQ(h.settings(), platform::CursorSettings{});
}

// A settings file that is whole but cannot be read (mode 0000, as any read error) may hold the
// only way back: an apply and a restore say so and change nothing, the file above all.
TEST(CursorInstall, AWayBackThatCannotBeReadChangesNothing) {
    CursorHome h;
    ASSERT_TRUE(install_pack(h, pack_json()));
    const fs::path file = h.store().file();
    const std::string kept = common::read_file(file).value_or("");
    const auto desktop = h.desktop->setting;
    const auto state = cursor::load_cursor_state(h.app);
    const auto events = h.app.emitted().size();
    const std::string error = "无法读取保存的指针设置 " + file.string() + ": Permission denied，桌面指针未改动";
    fs::permissions(file, fs::perms::none);
    {
        test_support::WithoutFileOverride no_override;
        auto restored = cursor::restore_cursor_scheme(h.app, *h.services);
        ASSERT_FALSE(restored);
        EXPECT_EQ(restored.error(), error);
        auto applied = install_pack(h, pack_json("capybara", 48));
        ASSERT_FALSE(applied);
        EXPECT_EQ(applied.error(), error);
    }
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(common::read_file(file).value_or(""), kept);
    EXPECT_EQ(h.desktop->setting, desktop);
    EXPECT_EQ(cursor::load_cursor_state(h.app), state);
    EXPECT_EQ(h.app.emitted().size(), events);
    EXPECT_EQ(files_below(h.data() / "cursors"),
              (std::vector<std::string>{"capybara_64px/link.ani", "capybara_64px/normal.ani"}));
    // Readable again: the way back it kept comes back whole.
    const auto before = h.settings().earlier;
    ASSERT_TRUE(cursor::restore_cursor_scheme(h.app, *h.services));
    ASSERT_TRUE(before);
    EXPECT_EQ(h.desktop->setting, *before);
}

// A job whose state file cannot be saved (a folder in its place) says so: an apply leaves
// nothing of its own behind (no theme in the store or in the icons folder, no pack folder), a
// restore finishes and its answer says the state could not be saved.
TEST(CursorInstall, AJobThatCannotSaveItsStateSaysSoAndLeavesNothingBehind) {
    {
        SCOPED_TRACE("an apply");
        CursorHome h;
        const fs::path state = h.data() / "cursor-theme-state.json";
        fs::create_directories(state);
        auto applied = install_pack(h, pack_json());
        ASSERT_FALSE(applied);
        EXPECT_EQ(applied.error(), "无法保存指针状态 " + state.string() + ": Is a directory，桌面指针未改动");
        EXPECT_EQ(h.desktop->changes, 0u);
        EXPECT_FALSE(h.settings().theme);
        EXPECT_TRUE(h.settings().earlier);  // the way back stays for a later restore
        EXPECT_EQ(files_below(h.icons()), std::vector<std::string>{});
        EXPECT_EQ(files_below(h.home.path() / ".icons"), std::vector<std::string>{});
        EXPECT_EQ(files_below(h.data() / "cursors"), std::vector<std::string>{});
    }
    {
        SCOPED_TRACE("a restore");
        CursorHome h;
        const auto before = h.desktop->setting;
        ASSERT_TRUE(install_pack(h, pack_json()));
        const fs::path state = h.data() / "cursor-theme-state.json";
        fs::remove(state);
        fs::create_directories(state);
        auto restored = cursor::restore_cursor_scheme(h.app, *h.services);
        ASSERT_TRUE(restored) << restored.error();
        EXPECT_FALSE(restored->active);
        ASSERT_EQ(restored->notice, "无法保存指针状态 " + state.string() + ": Is a directory，桌面指针已恢复");
        EXPECT_EQ(h.app.emitted().back().payload["notice"], *restored->notice);
        EXPECT_EQ(h.desktop->setting, before);
        EXPECT_EQ(files_below(h.icons()), std::vector<std::string>{});
    }
}
