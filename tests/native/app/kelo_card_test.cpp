// The daily card: its data URLs and file names, where a saved card goes, and the card commands
// against a fake handle in a temporary home (cache file, pending card, window, events).
#include <future>

#include <gtest/gtest.h>

#include "app/kelo_card.hpp"
#include "bridge/pet_commands.hpp"
#include "common/base64.hpp"
#include "common/files.hpp"
#include "support/fake_app.hpp"
#include "support/temp_dir.hpp"

using namespace mizzlet;
using namespace mizzlet::app;
using nlohmann::json;
using test_support::FakeApp;
using test_support::TempHome;
namespace fs = std::filesystem;

namespace {

TEST(KeloCardDataUrl, DecodesTheTextAfterTheFirstComma) {
    struct Case {
        const char* data;
        std::optional<std::string> bytes;  // nothing: the error below
        const char* error;
    };
    const Case cases[] = {
        {"data:image/png;base64,QUJD", "ABC", ""},
        {"data:image/png;base64,", "", ""},          // nothing after the comma: no bytes
        {"data:x,QUJD,ZZZZ-not-base64", "ABC", ""},  // only the text between the first two commas
        {",QQ==", "A", ""},
        {"QUJD", std::nullopt, "bad data url"},
        {"", std::nullopt, "bad data url"},
        {"data:image/png;base64,QUJ", std::nullopt, "invalid base64 payload"},    // padding required
        {"data:image/png;base64,QU JD", std::nullopt, "invalid base64 payload"},  // no white space
        {"data:image/png;base64,QUJD\n", std::nullopt, "invalid base64 payload"},
    };
    for (const auto& c : cases) {
        auto decoded = decode_card_data_url(c.data);
        if (c.bytes) {
            ASSERT_TRUE(decoded.has_value()) << c.data << ": " << decoded.error();
            EXPECT_EQ(*decoded, *c.bytes) << c.data;
        } else {
            ASSERT_FALSE(decoded.has_value()) << c.data;
            EXPECT_EQ(decoded.error(), c.error) << c.data;
        }
    }
}

TEST(KeloCardFileName, KeepsSafeCharactersAndEndsInPng) {
    const std::pair<const char*, const char*> cases[] = {
        {"Mizzlet-Report-2026-01-05.png", "Mizzlet-Report-2026-01-05.png"},
        {"a b.png", "ab.png"},
        {"x.PNG", "x.PNG"},
        {"..report", "report.png"},
        {"report.", "report..png"},
        {"报告.png", "png.png"},
        {"报告", "Mizzlet-Report.png"},
        {"", "Mizzlet-Report.png"},
        {"...", "Mizzlet-Report.png"},
        {"../../etc/passwd", "etcpasswd.png"},  // no way out of the folder
        {"..\\..\\x.png", "x.png"},
        {".png", "png.png"},
        {"a.png.", "a.png..png"},
        {"under_score-1.Png", "under_score-1.Png"},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(sanitize_card_file_name(name), expected) << name;
}

TEST(KeloCardSaveFolder, DesktopThenDownloadsThenDataFolder) {
    const fs::path desk = "/h/Desktop", down = "/h/Downloads", data = "/h/.local/share/mizzlet";
    struct Case {
        SaveFolders folders;
        std::optional<fs::path> chosen;
    };
    const Case cases[] = {
        {{desk, down, data}, desk},
        {{std::nullopt, down, data}, down},
        {{std::nullopt, std::nullopt, data}, data},
        {{fs::path(), std::nullopt, data}, data},  // an empty name is no folder
        {{std::nullopt, std::nullopt, std::nullopt}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto chosen = choose_save_folder(c.folders);
        if (c.chosen) {
            ASSERT_TRUE(chosen.has_value());
            EXPECT_EQ(*chosen, *c.chosen);
        } else {
            ASSERT_FALSE(chosen.has_value());
            EXPECT_EQ(chosen.error(), "no folder to save to");
        }
    }
}

TEST(KeloCardRefresh, IdNamesThePosterThemeAndTheNextAngle) {
    struct Case {
        std::optional<std::string> theme;
        bool next;
        const char* id;
    };
    const Case cases[] = {
        {std::nullopt, false, "action:kelo-card"},     {"light", true, "action:kelo-card:light:next"},
        {"dark", false, "action:kelo-card:dark"},      {"Light", false, "action:kelo-card"},
        {std::nullopt, true, "action:kelo-card:next"},
    };
    for (const auto& c : cases) EXPECT_EQ(kelo_card_refresh_id(c.theme, c.next), c.id);
}

TEST(KeloCardWindow, IsAFixedFramedCentredWindowOnTop) {
    auto d = kelo_card_window_definition();
    EXPECT_EQ(d.label, "kelo-card");
    EXPECT_EQ(d.url, "kelo-card-win.html");
    EXPECT_EQ(d.title, "Mizzlet · 今日 Kelo Coding 战报");
    EXPECT_EQ(d.width, 800);
    EXPECT_EQ(d.height, 624);
    EXPECT_FALSE(d.resizable || d.minimizable || d.maximizable);
    EXPECT_TRUE(d.decorations && d.always_on_top && d.skip_taskbar && d.center && d.focus);
}

using CardAnswer = std::pair<bool, shell::ReplyValue>;

// The card commands with a fake desk: the clipboard and the file manager record their calls.
struct CardDesk {
    TempHome home;
    FakeApp app;
    std::shared_ptr<PendingKeloCard> pending = std::make_shared<PendingKeloCard>();
    std::vector<fs::path> clipboard;
    std::vector<std::string> revealed;
    SaveFolders folders;
    std::function<void()> while_saving;  // runs when the save chooses its folder

    CardDesk() {
        app.data_dir = home / ".local/share/mizzlet";
        folders = {home / "Desktop", home / "Downloads", app.data_dir};
        pending->desk.set_clipboard_image = [this](const fs::path& p) -> common::Result<void> {
            clipboard.push_back(p);
            return {};
        };
        pending->desk.reveal = [this](const std::string& p) -> common::Result<void> {
            revealed.push_back(p);
            return std::unexpected(std::string("no file manager"));  // ignored by the save
        };
        pending->desk.save_folders = [this](shell::App&) {
            if (while_saving) std::exchange(while_saving, nullptr)();
            return folders;
        };
        app.manage(pending);
        app.manage(std::make_shared<bridge::PetCommandQueue>());
        (void)bridge::take_pet_commands(app);  // the pet page listens
    }

    CardAnswer run(const std::string& name, json args = json::object()) {
        static const auto table = kelo_card_commands();
        auto answer = std::make_shared<std::promise<CardAnswer>>();
        auto answered = answer->get_future();
        shell::CommandCall call{name, std::move(args), false, kKeloCardLabel,
                                shell::Reply([answer](bool ok, shell::ReplyValue v) {
                                    answer->set_value({ok, std::move(v)});
                                })};
        EXPECT_TRUE(shell::dispatch_from(table, app, std::move(call)));
        return answered.get();
    }

    fs::path cache() const { return app.data_dir.value() / "kelo-card-latest.png"; }
};

json open_args(const std::string& bytes, json extra = json::object()) {
    json args = {{"data", "data:image/png;base64," + common::base64_encode(bytes)},
                 {"filename", "Mizzlet-Report-2026-12-13.png"},
                 {"date", "2026-12-13"},
                 {"summary", "今日 12 次"}};
    args.update(extra);
    return args;
}

TEST(KeloCardCommands, OpenWritesTheCacheStoresTheCardAndBuildsTheWindow) {
    CardDesk d;
    EXPECT_EQ(d.run("get_kelo_card_payload").second, nullptr);

    auto opened = d.run("open_kelo_card_window", open_args("PNG-1", {{"posterTheme", "Light"}, {"caption", nullptr}}));
    ASSERT_TRUE(opened.first) << opened.second.dump();
    EXPECT_EQ(common::read_file(d.cache()).value_or("?"), "PNG-1");
    ASSERT_EQ(d.app.created.size(), 1u);
    EXPECT_EQ(d.app.created[0].label, "kelo-card");
    EXPECT_TRUE(d.app.emitted().empty());  // the new page asks for the card itself

    auto payload = d.run("get_kelo_card_payload").second;
    std::vector<std::string> keys;
    for (auto it = payload.begin(); it != payload.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"data_url", "filename", "date", "summary", "caption", "poster_theme",
                                              "angle_label", "temp_path", "saved_path"}));
    EXPECT_EQ(payload["data_url"], open_args("PNG-1")["data"]);
    EXPECT_EQ(payload["poster_theme"], "dark");  // only exactly "light" is light
    EXPECT_EQ(payload["caption"], "");
    EXPECT_EQ(payload["angle_label"], "");
    EXPECT_EQ(payload["temp_path"], d.cache().string());
    EXPECT_EQ(payload["saved_path"], nullptr);
}

TEST(KeloCardCommands, ASecondOpenRefreshesTheOpenWindowWithAnUnsavedCard) {
    CardDesk d;
    ASSERT_TRUE(d.run("open_kelo_card_window", open_args("PNG-1")).first);
    auto saved = d.run("save_and_reveal_kelo_card");
    ASSERT_TRUE(saved.first) << saved.second.dump();
    EXPECT_EQ(d.run("get_kelo_card_payload").second["saved_path"], saved.second);

    auto window = std::static_pointer_cast<test_support::FakeWindow>(d.app.get_window("kelo-card"));
    window->calls.clear();
    ASSERT_TRUE(
        d.run("open_kelo_card_window", open_args("PNG-2", {{"posterTheme", "light"}, {"angleLabel", "2/6"}})).first);
    EXPECT_EQ(d.app.created.size(), 1u);
    EXPECT_EQ(window->calls, (std::vector<std::string>{"unminimize", "show", "center", "set_focus"}));
    auto events = d.app.emitted();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].target, "");
    EXPECT_EQ(events[0].name, "kelo-card-updated");
    EXPECT_EQ(events[0].payload["saved_path"], nullptr);
    EXPECT_EQ(events[0].payload["poster_theme"], "light");
    EXPECT_EQ(events[0].payload["angle_label"], "2/6");
    EXPECT_EQ(common::read_file(d.cache()).value_or("?"), "PNG-2");
}

TEST(KeloCardCommands, RefusedInputLeavesTheCardAndTheCacheAsTheyWere) {
    CardDesk d;
    ASSERT_TRUE(d.run("open_kelo_card_window", open_args("PNG-1")).first);
    const shell::ReplyValue before = d.run("get_kelo_card_payload").second;

    struct Case {
        json args;
        std::string error_start;
    };
    json no_comma = open_args("x");
    no_comma["data"] = "data:image/png;base64";
    json bad_base64 = open_args("x");
    bad_base64["data"] = "data:image/png;base64,@@@@";
    json no_summary = open_args("x");
    no_summary.erase("summary");
    json numeric_caption = open_args("x", {{"caption", 5}});
    const Case cases[] = {
        {no_comma, "bad data url"},
        {bad_base64, "invalid base64 payload"},
        {no_summary, "invalid args `summary`"},
        {numeric_caption, "invalid args `caption`"},
    };
    for (const auto& c : cases) {
        auto answer = d.run("open_kelo_card_window", c.args);
        EXPECT_FALSE(answer.first);
        EXPECT_EQ(answer.second.get<std::string>().rfind(c.error_start, 0), 0u) << answer.second.dump();
    }
    EXPECT_EQ(d.run("get_kelo_card_payload").second, before);
    EXPECT_EQ(common::read_file(d.cache()).value_or("?"), "PNG-1");
}

TEST(KeloCardCommands, AWindowThatCannotBeBuiltFailsButKeepsTheCard) {
    CardDesk d;
    d.app.before_create = [](const config::WindowDefinition&) -> shell::Result<void> {
        return std::unexpected(std::string("no display"));
    };
    auto answer = d.run("open_kelo_card_window", open_args("PNG-1"));
    EXPECT_FALSE(answer.first);
    EXPECT_EQ(answer.second, "无法打开战报预览窗口: no display");
    EXPECT_EQ(d.run("get_kelo_card_payload").second["date"], "2026-12-13");
    EXPECT_TRUE(fs::exists(d.cache()));
}

TEST(KeloCardCommands, SaveGoesToTheFirstFolderAndReplacesTheSameName) {
    CardDesk d;
    ASSERT_TRUE(d.run("open_kelo_card_window", open_args("PNG-1", {{"filename", "../my card"}})).first);
    const std::string target = (d.home / "Desktop/mycard.png").string();
    EXPECT_EQ(d.run("save_and_reveal_kelo_card").second, target);
    ASSERT_TRUE(common::write_file_replacing(d.cache(), "PNG-1b").has_value());
    EXPECT_EQ(d.run("save_and_reveal_kelo_card").second, target);
    EXPECT_EQ(common::read_file(target).value_or("?"), "PNG-1b");
    EXPECT_EQ(d.revealed, (std::vector<std::string>{target, target}));

    d.folders.desktop.reset();
    auto saved = d.run("save_kelo_card", {{"data", "data:,QUJD"}, {"filename", "x.PNG"}});
    EXPECT_EQ(saved.second, (d.home / "Downloads/x.PNG").string());
    EXPECT_EQ(common::read_file(d.home / "Downloads/x.PNG").value_or("?"), "ABC");

    d.folders = {};
    auto nowhere = d.run("save_kelo_card", {{"data", "data:,QUJD"}, {"filename", "x"}});
    EXPECT_EQ(nowhere, (CardAnswer{false, "no folder to save to"}));
}

TEST(KeloCardCommands, ASaveMarksOnlyTheCardItRead) {
    CardDesk d;
    ASSERT_TRUE(d.run("open_kelo_card_window", open_args("PNG-1")).first);
    // A new card arrives while the first one is being written out.
    d.while_saving = [&d] {
        KeloCardRequest newer{"data:,UE5HLTI=", "new.png", "2026-12-14", "s", {}, {}, {}};
        ASSERT_TRUE(open_kelo_card(d.app, newer).has_value());
    };
    auto saved = d.run("save_and_reveal_kelo_card");
    ASSERT_TRUE(saved.first);
    EXPECT_EQ(saved.second, (d.home / "Desktop/Mizzlet-Report-2026-12-13.png").string());
    auto payload = d.run("get_kelo_card_payload").second;
    EXPECT_EQ(payload["filename"], "new.png");
    EXPECT_EQ(payload["saved_path"], nullptr);
}

TEST(KeloCardCommands, WithoutACardOrItsCacheFileNothingIsCopiedOrSaved) {
    CardDesk d;
    EXPECT_EQ(d.run("save_and_reveal_kelo_card"), (CardAnswer{false, "暂无战报可保存"}));
    EXPECT_EQ(d.run("copy_kelo_card_image"), (CardAnswer{false, "暂无战报可复制"}));
    EXPECT_EQ(d.run("share_kelo_card", {{"target", "qq"}}), (CardAnswer{false, "暂无战报可分享"}));

    ASSERT_TRUE(d.run("open_kelo_card_window", open_args("PNG-1")).first);
    fs::remove(d.cache());
    EXPECT_EQ(d.run("copy_kelo_card_image"), (CardAnswer{false, "战报图片暂不存在"}));
    EXPECT_EQ(d.run("share_kelo_card", {{"target", "qq"}}), (CardAnswer{false, "战报图片暂不存在"}));
    auto saved = d.run("save_and_reveal_kelo_card");
    EXPECT_FALSE(saved.first);
    EXPECT_EQ(saved.second.get<std::string>().rfind("读取战报缓存失败: ", 0), 0u) << saved.second.dump();
    EXPECT_GT(saved.second.get<std::string>().size(), std::string("读取战报缓存失败: ").size());
    EXPECT_TRUE(d.clipboard.empty());
    EXPECT_TRUE(d.revealed.empty());
    EXPECT_FALSE(fs::exists(d.home / "Desktop"));
}

TEST(KeloCardCommands, CopyAndShareHandTheCacheFileToTheClipboard) {
    CardDesk d;
    ASSERT_TRUE(d.run("open_kelo_card_window", open_args("PNG-1")).first);
    EXPECT_EQ(d.run("copy_kelo_card_image"), (CardAnswer{true, nullptr}));
    const std::pair<const char*, const char*> targets[] = {
        {"qq", "QQ"}, {"QQ", "微信"}, {"wechat", "微信"}, {"", "微信"}};
    for (const auto& [target, name] : targets) {
        auto shared = d.run("share_kelo_card", {{"target", target}});
        EXPECT_EQ(shared,
                  (CardAnswer{true, std::string("已复制高清战报到剪贴板，切到 ") + name + " 按 Ctrl+V 直接发送！"}))
            << target;
    }
    EXPECT_EQ(d.clipboard, std::vector<fs::path>(5, d.cache()));

    // The clipboard's own failures: an image it cannot read, no display to own one.
    d.pending->desk.set_clipboard_image = [](const fs::path&) -> common::Result<void> {
        return std::unexpected(std::string("unrecognised image format"));
    };
    EXPECT_EQ(d.run("copy_kelo_card_image"), (CardAnswer{false, "复制图片失败: unrecognised image format"}));
    d.pending->desk.set_clipboard_image = [](const fs::path&) -> common::Result<void> {
        return std::unexpected(std::string("no clipboard"));
    };
    EXPECT_EQ(d.run("share_kelo_card", {{"target", "qq"}}), (CardAnswer{false, "剪贴板写入图片失败"}));
}

TEST(KeloCardCommands, RefreshAsksThePetPageForANewCard) {
    CardDesk d;
    EXPECT_EQ(d.run("request_kelo_card_refresh", {{"posterTheme", "light"}, {"nextAngle", true}}),
              (CardAnswer{true, nullptr}));
    EXPECT_EQ(d.run("request_kelo_card_refresh"), (CardAnswer{true, nullptr}));
    EXPECT_FALSE(d.run("request_kelo_card_refresh", {{"nextAngle", "yes"}}).first);
    auto events = d.app.emitted();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "pet-command");
    EXPECT_EQ(events[0].payload, "action:kelo-card:light:next");
    EXPECT_EQ(events[1].payload, "action:kelo-card");
}

}  // namespace
