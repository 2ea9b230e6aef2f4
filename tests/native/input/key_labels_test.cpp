// The key label table, the text keys, and the X key symbols' virtual-key numbers.
#include "input/key_labels.hpp"

#include <map>
#include <string>

#include <X11/keysym.h>

#include <gtest/gtest.h>

#include "platform/x11/x11_raw_input.hpp"

using namespace mizzlet;

TEST(KeyLabels, TheWholeTable) {
    std::map<std::uint32_t, std::string> want = {
        {8, "del"},    {9, "tab"},    {13, "ret"}, {16, "shift"}, {160, "shift"}, {161, "shift"}, {17, "ctrl"},
        {162, "ctrl"}, {163, "ctrl"}, {18, "alt"}, {164, "alt"},  {165, "alt"},   {20, "caps"},   {27, "esc"},
        {32, "space"}, {37, "←"},     {38, "↑"},   {39, "→"},     {40, "↓"},      {91, "super"},  {92, "super"},
        {186, ";"},    {187, "="},    {188, ","},  {189, "-"},    {190, "."},     {191, "/"},     {192, "`"},
        {219, "["},    {220, "\\"},   {221, "]"},  {222, "'"},
    };
    for (std::uint32_t d = 0; d < 10; ++d) want[48 + d] = std::string(1, char('0' + d));
    for (std::uint32_t l = 0; l < 26; ++l) want[65 + l] = std::string(1, char('a' + l));
    for (std::uint32_t vk = 0; vk < 300; ++vk) {
        auto label = input::key_label(vk);
        auto it = want.find(vk);
        if (it == want.end()) {
            EXPECT_FALSE(label) << vk << " has " << *label;
        } else {
            ASSERT_TRUE(label) << vk;
            EXPECT_EQ(*label, it->second) << vk;
        }
    }
}

TEST(KeyLabels, TextKeysAreThoseThatTypeText) {
    for (std::uint32_t vk : {8u, 32u, 48u, 57u, 65u, 90u, 186u, 192u, 219u, 222u})
        EXPECT_TRUE(input::is_text_key(vk)) << vk;
    for (std::uint32_t vk : {9u, 13u, 16u, 20u, 27u, 37u, 40u, 91u, 160u, 193u, 218u, 223u, 46u})
        EXPECT_FALSE(input::is_text_key(vk)) << vk;
}

TEST(KeyLabels, XKeySymbolsMapToTheNumbersTheTableUses) {
    struct Case {
        std::uint32_t keysym;
        std::uint32_t vk;
    } cases[] = {
        {XK_a, 65},
        {XK_z, 90},
        {XK_Q, 81},
        {XK_0, 48},
        {XK_9, 57},
        {XK_BackSpace, 8},
        {XK_Tab, 9},
        {XK_Return, 13},
        {XK_KP_Enter, 13},
        {XK_Escape, 27},
        {XK_space, 32},
        {XK_Left, 37},
        {XK_Up, 38},
        {XK_Right, 39},
        {XK_Down, 40},
        {XK_Shift_L, 160},
        {XK_Shift_R, 161},
        {XK_Control_L, 162},
        {XK_Control_R, 163},
        {XK_Alt_L, 164},
        {XK_ISO_Level3_Shift, 165},
        {XK_Caps_Lock, 20},
        {XK_Super_L, 91},
        {XK_Super_R, 92},
        {XK_semicolon, 186},
        {XK_equal, 187},
        {XK_comma, 188},
        {XK_minus, 189},
        {XK_period, 190},
        {XK_slash, 191},
        {XK_grave, 192},
        {XK_bracketleft, 219},
        {XK_backslash, 220},
        {XK_bracketright, 221},
        {XK_apostrophe, 222},
        {XK_Delete, 46},
        {XK_F1, 112},
        {XK_F12, 123},
        {XK_KP_7, 103},
        {XK_KP_Home, 0},
        {XK_udiaeresis, 0},
        {0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::virtual_key_for_keysym(c.keysym), c.vk) << std::hex << c.keysym;
    // What the pet shows for them: Delete, F-keys and the number pad show nothing.
    for (std::uint32_t ks : {XK_Delete, XK_F1, XK_KP_7, XK_KP_Home})
        EXPECT_FALSE(input::key_label(platform::virtual_key_for_keysym(ks))) << std::hex << ks;
}
