#include "platform/x11/window_activation.hpp"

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
    EXPECT_FALSE(make_x11_window_activator()->activate(titles));
}
