#include "common/text.hpp"

#include <memory>

#include <glib.h>

namespace mizzlet::common {

std::size_t utf8_sequence_length(std::string_view text, std::size_t pos) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    unsigned char b0 = byte(0);
    if (b0 < 0x80) return 1;
    std::size_t len;
    char32_t cp;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; min = 0x80; }
    else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; min = 0x800; }
    else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; min = 0x10000; }
    else return 0;
    if (pos + len > text.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((byte(k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

// Our own check: GLib's validator refuses NUL bytes, which are valid UTF-8.
bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t len = utf8_sequence_length(text, i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

bool is_unicode_space(char32_t c) {
    return c == 0x85 || g_unichar_isspace(static_cast<gunichar>(c));
}

std::string_view trim_unicode(std::string_view text) {
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    while (begin < end && is_unicode_space(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
    while (end > begin) {
        const char* prev = g_utf8_find_prev_char(begin, end);
        if (prev == nullptr || !is_unicode_space(g_utf8_get_char(prev))) break;
        end = prev;
    }
    return std::string_view(begin, static_cast<std::size_t>(end - begin));
}

namespace {

template <gchar* (*Map)(const gchar*, gssize)>
std::string map_case(std::string_view text) {
    if (!is_valid_utf8(text)) return std::string(text);
    std::unique_ptr<gchar, decltype(&g_free)> mapped(Map(text.data(), static_cast<gssize>(text.size())), &g_free);
    return mapped ? std::string(mapped.get()) : std::string(text);
}

}  // namespace

std::string to_lower_utf8(std::string_view text) { return map_case<g_utf8_strdown>(text); }
std::string to_upper_utf8(std::string_view text) { return map_case<g_utf8_strup>(text); }

std::size_t utf8_length(std::string_view text) {
    return static_cast<std::size_t>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size())));
}

}  // namespace mizzlet::common
