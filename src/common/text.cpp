#include "common/text.hpp"

#include <algorithm>
#include <memory>

#include <glib.h>

namespace mizzlet::common {

namespace {

struct Utf8Step {
    char32_t code_point = 0;
    std::size_t length = 1;  // bytes taken; for an ill-formed sequence, the bytes to skip
    bool valid = false;
};

// One decoder serves every reader: the allowed range of the second byte rules out overlong
// forms, surrogates and values beyond U+10FFFF before the sequence ends, so an ill-formed
// sequence is known by its longest well-formed-looking start.
Utf8Step decode_step(std::string_view text, std::size_t pos) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[pos + k]); };
    const unsigned char b0 = byte(0);
    if (b0 < 0x80) return {b0, 1, true};
    std::size_t len = 0;
    char32_t cp = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return {};
    }
    std::size_t k = 1;
    for (; k < len && pos + k < text.size(); ++k) {
        const unsigned char b = byte(k);
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) break;
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, k, k == len};
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view text, std::size_t pos) {
    const Utf8Step step = decode_step(text, pos);
    return step.valid ? step.length : 0;
}

char32_t next_char_lossy(std::string_view text, std::size_t& pos) {
    const Utf8Step step = decode_step(text, pos);
    pos += step.length;
    return step.valid ? step.code_point : kReplacementChar;
}

std::string to_utf8_lossy(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 16);
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Step step = decode_step(bytes, i);
        if (step.valid) out.append(bytes.substr(i, step.length));
        else append_utf8(out, kReplacementChar);
        i += step.length;
    }
    return out;
}

void append_utf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacementChar;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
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

bool is_unicode_space(char32_t c) { return c == 0x85 || g_unichar_isspace(static_cast<gunichar>(c)); }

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

std::string quote_excerpt(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return std::string(text);
    std::size_t cut = 0;
    while (cut < text.size()) {
        const std::size_t len = std::max<std::size_t>(utf8_sequence_length(text, cut), 1);
        if (cut + len > max_bytes) break;
        cut += len;
    }
    return std::string(text.substr(0, cut)) + "…";
}

LineColumn line_column(std::string_view text, std::size_t offset) {
    LineColumn at;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++at.line;
            at.column = 1;
        } else {
            ++at.column;
        }
    }
    return at;
}

}  // namespace mizzlet::common
