#include "platform/x11/window_activation.hpp"

#include <cerrno>
#include <filesystem>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ai_monitor/focus.hpp"
#include "support/temp_dir.hpp"

using namespace mizzlet;
using namespace mizzlet::ai_monitor;
using namespace mizzlet::platform;

TEST(WindowActivation, TitleMatchPrefersExactThenStartThenEnd) {
    const std::vector<TitledWindow> windows{
        {1, "notes - Codex helper"},
        {2, "codex - project"},
        {3, "CODEX"},
        {4, "豆包工作"},
    };
    struct Case {
        const char* title;
        std::optional<std::uint32_t> expected;
    };
    const Case cases[] = {
        {"Codex", 3},       {"codex -", 2}, {"helper", 1}, {"豆包", 4}, {"工作", 4}, {"ChatGPT", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(choose_window(windows, c.title), c.expected) << c.title;

    // A window the filter refuses is passed over, whatever its title.
    const WindowFilter not_3 = [](const TitledWindow& w) { return w.id != 3; };
    EXPECT_EQ(choose_window(windows, "Codex", not_3), 2u);
    EXPECT_EQ(choose_window(windows, "豆包", [](const TitledWindow&) { return false; }), std::nullopt);
}

namespace {

// A process run from a copy of cat at `exe`, alive until the object goes.
class ProcessAt {
public:
    explicit ProcessAt(const std::filesystem::path& exe) {
        std::filesystem::create_directories(exe.parent_path());
        std::filesystem::copy_file("/bin/cat", exe);
        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
        if (::posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[0]);
        input_ = fds[1];
    }
    ~ProcessAt() {
        ::close(input_);  // cat ends at the end of its input
        int status = 0;
        if (pid_ != 0)
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
    }
    std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }

private:
    pid_t pid_ = 0;
    int input_ = -1;
};

}  // namespace

// GNOME's screen reader is also "orca" and its windows may carry the name: only windows of a
// process running from Orca's install folders are Orca's.
TEST(WindowActivation, OrcaWindowsAreTheDesktopAppsOnly) {
    test_support::TempDir root;
    const std::vector<std::filesystem::path> installs{root / "opt/Orca"};
    ProcessAt app(root / "opt/Orca/orca");
    ProcessAt screen_reader(root / "usr/bin/orca");
    ASSERT_NE(app.pid(), 0u);
    ASSERT_NE(screen_reader.pid(), 0u);

    const auto orca = ai_tool_window_filter("orca", installs);
    ASSERT_TRUE(orca);
    struct Case {
        const char* name;
        std::uint32_t pid;
        bool taken;
    };
    const Case cases[] = {
        {"the desktop app's", app.pid(), true},
        {"the screen reader's", screen_reader.pid(), false},
        {"this program's", static_cast<std::uint32_t>(::getpid()), false},
        {"of no known process", 0, false},
    };
    for (const auto& c : cases) EXPECT_EQ(orca(TitledWindow{1, "Orca", c.pid}), c.taken) << c.name;
    EXPECT_FALSE(ai_tool_window_filter("orca", {})(TitledWindow{1, "Orca", app.pid()}));
    EXPECT_FALSE(ai_tool_window_filter("codex", installs));
}

TEST(WindowActivation, TitlesPerTool) {
    auto titles = [](std::string_view id) {
        auto span = ai_tool_window_titles(id);
        return std::vector<std::string>(span.begin(), span.end());
    };
    EXPECT_EQ(titles("codex"), (std::vector<std::string>{"Codex", "ChatGPT"}));
    EXPECT_EQ(titles("trae"), (std::vector<std::string>{"Trae CN", "Trae"}));
    EXPECT_EQ(titles("doubao"), (std::vector<std::string>{"豆包", "Doubao"}));
    EXPECT_EQ(titles("claude"), (std::vector<std::string>{"Claude"}));
    EXPECT_TRUE(titles("agent-x").empty());
}

TEST(WindowActivation, WithoutADisplayNothingHappens) {
    test_support::ScopedEnv no_display("DISPLAY", ":987654");
    std::string_view titles[] = {"Codex"};
    EXPECT_FALSE(make_x11_window_activator()->activate(titles, {}));
}
