// The XDG autostart entry: Exec quoting and TryExec read back by our reader and by GLib, the
// written file as desktop-file-validate sees it, and how entries switched off or broken read.
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include "autostart/desktop_entry.hpp"
#include "common/files.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

using namespace mizzlet;
using autostart::EntryReading;

namespace {

// Folder names a user may well have: blanks, both quotes, '%' (a field code's start), and the
// characters a shell or the Exec rules treat specially.
const std::vector<std::string> kAwkwardNames = {
    "Mizzlet",
    "My Apps",
    "Ann's \"best\" apps",
    "100% done %f %%u",
    "cost $HOME `date` \\n back\\slash",
    "桌宠 (新) & more; <x> | ~ * ? #",
};

std::string validate(const std::filesystem::path& file) {
    std::string command = std::string(DESKTOP_FILE_VALIDATE) + " '" + file.string() + "' 2>&1";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        const int status = ::pclose(pipe);
        if (status != 0) out += "(exit " + std::to_string(WEXITSTATUS(status)) + ")";
    }
    return out;
}

void write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

TEST(DesktopEntry, EntryPathFollowsTheXdgConfigHome) {
    test_support::TempHome home;
    EXPECT_EQ(autostart::autostart_entry_path(), home / ".config/autostart/com.osmir.mizzlet.desktop");
    test_support::ScopedEnv config("XDG_CONFIG_HOME", (home / "cfg").c_str());
    EXPECT_EQ(autostart::autostart_entry_path(), home / "cfg/autostart/com.osmir.mizzlet.desktop");
    test_support::NoHome no_home;
    test_support::ScopedEnv no_config("XDG_CONFIG_HOME", nullptr);
    EXPECT_FALSE(autostart::autostart_entry_path());
}

TEST(DesktopEntry, WrittenEntryValidatesAndReadsBackTheProgramForAwkwardPaths) {
    test_support::TempHome home;
    const auto entry = home / "autostart/com.osmir.mizzlet.desktop";
    for (const std::string& name : kAwkwardNames) {
        const std::filesystem::path program = "/opt/" + name + "/mizzlet";
        ASSERT_TRUE(autostart::write_autostart_entry(entry, program, "Mizzlet")) << name;
        EXPECT_EQ(validate(entry), "") << name << "\n" << *common::read_file(entry);
        auto reading = autostart::read_autostart_entry(entry);
        ASSERT_TRUE(reading) << reading.error();
        EXPECT_TRUE(reading->present && reading->switched_on);
        EXPECT_EQ(reading->arguments, (std::vector<std::string>{program.string(), "--autostart"})) << name;
        // TryExec names the program as a desktop reads it, so the entry is skipped once it is gone.
        GKeyFile* file = g_key_file_new();
        ASSERT_TRUE(g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_NONE, nullptr)) << name;
        gchar* try_exec =
            g_key_file_get_string(file, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_TRY_EXEC, nullptr);
        EXPECT_EQ(try_exec ? std::string(try_exec) : "(none)", program.string()) << name;
        g_free(try_exec);
        g_key_file_free(file);
    }
}

TEST(DesktopEntry, PathsWithoutASafeFormAreRefused) {
    for (const std::string& bad :
         {std::string("/opt/a\nb/mizzlet"), std::string("/opt/\x01/mizzlet"), std::string("/opt/\xff/mizzlet")})
        EXPECT_FALSE(autostart::quote_exec_argument(bad)) << bad;
    test_support::TempHome home;
    const auto entry = home / "autostart/com.osmir.mizzlet.desktop";
    EXPECT_FALSE(autostart::write_autostart_entry(entry, "/opt/a\nb/mizzlet", "Mizzlet"));
    EXPECT_FALSE(std::filesystem::exists(entry));
}

// GLib's launcher (what a session uses at login) runs the program the entry names, with
// "--autostart". GLib looks for the program before it expands "%%", so it never loads an entry
// whose program path holds a '%'; those paths are checked by the reader and the validator above.
TEST(DesktopEntry, GlibLaunchesTheNamedProgramWithTheLoginArgument) {
    test_support::TempDir dir;
    for (const std::string& name : kAwkwardNames) {
        if (name.find('%') != std::string::npos) continue;
        const auto folder = dir / name;
        std::filesystem::create_directories(folder);
        const auto program = folder / "mizzlet";
        const auto seen = dir / "seen.txt";
        std::filesystem::remove(seen);
        // The script writes its own path and arguments, one per line, then renames the file in
        // place so the test never reads it half written.
        write(program, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + seen.string() + ".part' && mv '" +
                           seen.string() + ".part' '" + seen.string() + "'\n");
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        const auto entry = dir / "com.osmir.mizzlet.desktop";
        ASSERT_TRUE(autostart::write_autostart_entry(entry, program, "Mizzlet"));

        GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
        ASSERT_NE(info, nullptr) << name;
        GError* error = nullptr;
        EXPECT_TRUE(g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error)) << (error ? error->message : "");
        if (error) g_error_free(error);
        g_object_unref(info);

        test_support::wait_for([&] { return std::filesystem::exists(seen); }, std::chrono::seconds(10));
        auto text = common::read_file(seen);
        ASSERT_TRUE(text) << name;
        EXPECT_EQ(*text, program.string() + "\n--autostart\n") << name;
    }
}

TEST(DesktopEntry, SwitchedOffBrokenAndMissingEntries) {
    test_support::TempDir dir;
    const auto entry = dir / "e.desktop";
    struct Case {
        const char* text;
        bool ok;
        bool switched_on;
    };
    const Case cases[] = {
        {"[Desktop Entry]\nType=Application\nName=M\nExec=\"/opt/m\" --autostart\n", true, true},
        {"# made by hand\n\n[Desktop Entry]\nExec=/opt/m --autostart\nHidden=true\n", true, false},
        {"[Desktop Entry]\nExec=/opt/m\nX-GNOME-Autostart-enabled=false\n", true, false},
        {"[Desktop Entry]\nExec=/opt/m\nX-GNOME-Autostart-enabled = true\nHidden=false\n", true, true},
        // The keys of another group say nothing about the entry.
        {"[Desktop Entry]\nExec=/opt/m\n[Desktop Action x]\nHidden=true\n", true, true},
        {"[Desktop Entry]\r\nExec=/opt/m\r\nHidden=true\r\n", true, false},
        {"", false, false},
        {"Exec=/opt/m\n", false, false},
        {"[Other]\nExec=/opt/m\n", false, false},
        {"[Desktop Entry]\nnot a key\n", false, false},
        {"\x89PNG\r\n\x1a\n\0\0", false, false},
    };
    for (const Case& c : cases) {
        write(entry, c.text);
        auto reading = autostart::read_autostart_entry(entry);
        ASSERT_EQ(reading.has_value(), c.ok) << c.text;
        if (reading) {
            EXPECT_TRUE(reading->present);
            EXPECT_EQ(reading->switched_on, c.switched_on) << c.text;
        }
    }
    std::filesystem::remove(entry);
    auto missing = autostart::read_autostart_entry(entry);
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->present || missing->switched_on);
    // A dangling link reads as missing; a folder in its place or a huge file is an error.
    std::filesystem::create_symlink(dir / "gone", entry);
    ASSERT_TRUE(autostart::read_autostart_entry(entry));
    EXPECT_FALSE(autostart::read_autostart_entry(entry)->present);
    std::filesystem::remove(entry);
    std::filesystem::create_directory(entry);
    EXPECT_FALSE(autostart::read_autostart_entry(entry));
    std::filesystem::remove(entry);
    write(entry, "[Desktop Entry]\nComment=" + std::string(70 * 1024, 'x') + "\n");
    EXPECT_FALSE(autostart::read_autostart_entry(entry));
}

TEST(DesktopEntry, ExecLinesWeNeverWriteAreRejected) {
    for (const char* line : {"\"/opt/m", "/opt/m %U", "\"/opt/\\x\"", "", "   ", "/opt/m\\"})
        EXPECT_FALSE(autostart::parse_exec_line(line)) << line;
    auto plain = autostart::parse_exec_line("/opt/m  --autostart");
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, (std::vector<std::string>{"/opt/m", "--autostart"}));
}

TEST(DesktopEntry, RemovingIsQuietWhenNothingIsThere) {
    test_support::TempDir dir;
    const auto entry = dir / "autostart/com.osmir.mizzlet.desktop";
    EXPECT_TRUE(autostart::remove_autostart_entry(entry));
    ASSERT_TRUE(autostart::write_autostart_entry(entry, "/opt/m", "Mizzlet"));
    EXPECT_TRUE(autostart::remove_autostart_entry(entry));
    EXPECT_FALSE(std::filesystem::exists(entry));
}
