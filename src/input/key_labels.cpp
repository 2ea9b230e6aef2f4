#include "input/key_labels.hpp"

namespace mizzlet::input {

namespace {

constexpr std::string_view kDigits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
constexpr std::string_view kLetters[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
                                         "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z"};

}  // namespace

std::optional<std::string_view> key_label(std::uint32_t vk) {
    if (vk >= 48 && vk <= 57) return kDigits[vk - 48];
    if (vk >= 65 && vk <= 90) return kLetters[vk - 65];
    switch (vk) {
        case 8: return "del";  // Backspace; Delete (46) has no label
        case 9: return "tab";
        case 13: return "ret";
        case 16:
        case 160:
        case 161: return "shift";
        case 17:
        case 162:
        case 163: return "ctrl";
        case 18:
        case 164:
        case 165: return "alt";
        case 20: return "caps";
        case 27: return "esc";
        case 32: return "space";
        case 37: return "←";
        case 38: return "↑";
        case 39: return "→";
        case 40: return "↓";
        case 91:
        case 92: return "super";
        case 186: return ";";
        case 187: return "=";
        case 188: return ",";
        case 189: return "-";
        case 190: return ".";
        case 191: return "/";
        case 192: return "`";
        case 219: return "[";
        case 220: return "\\";
        case 221: return "]";
        case 222: return "'";
        default: return std::nullopt;
    }
}

bool is_text_key(std::uint32_t vk) {
    return vk == 8 || vk == 32 || (vk >= 48 && vk <= 57) || (vk >= 65 && vk <= 90) || (vk >= 186 && vk <= 192) ||
           (vk >= 219 && vk <= 222);
}

}  // namespace mizzlet::input
