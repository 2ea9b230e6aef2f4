#include "ai_monitor/tool_text.hpp"

#include <algorithm>
#include <limits>

#include "common/text.hpp"

namespace mizzlet::ai_monitor {

namespace {

std::size_t saturating_mul_add(std::size_t a, std::size_t b, std::size_t c) {
    constexpr auto max = std::numeric_limits<std::size_t>::max();
    if (a != 0 && b > (max - c) / a) return max;
    return a * b + c;
}

std::u32string_view trim_spaces(std::u32string_view text) {
    while (!text.empty() && common::is_unicode_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && common::is_unicode_space(text.back())) text.remove_suffix(1);
    return text;
}

std::u32string truncate_u32(std::u32string_view text, std::size_t limit) {
    text = trim_spaces(text);
    if (text.size() <= limit) return std::u32string(text);
    std::u32string out(text.substr(0, limit == 0 ? 0 : limit - 1));
    out += U'…';
    return out;
}

bool starts_with_link(std::u32string_view word) {
    return word.starts_with(U"http://") || word.starts_with(U"https://") || word.starts_with(U"file://");
}

bool is_mark(char32_t c) { return c == U'#' || c == U'*' || c == U'>' || c == U'`' || c == U'•'; }

}  // namespace

std::u32string decode_utf8_lossy(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) out += common::next_char_lossy(bytes, i);
    return out;
}

std::string encode_utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) common::append_utf8(out, c);
    return out;
}

std::string truncate_chars(std::string_view text, std::size_t limit) {
    return encode_utf8(truncate_u32(decode_utf8_lossy(text), limit));
}

std::string summarize_text(std::string_view text, std::size_t limit) {
    // Only the start of a long text can reach the summary, so only that much is decoded.
    const std::size_t plain_cap = saturating_mul_add(4, limit, 64);
    const std::size_t word_cap = saturating_mul_add(1, limit, 4);

    std::u32string plain;
    bool in_tag = false;
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = common::next_char_lossy(text, i);
        if (in_tag) {
            if (c == U'>') {
                in_tag = false;
                if (plain.empty() || plain.back() != U' ') plain += U' ';
            }
        } else if (c == U'<') {
            in_tag = true;
        } else {
            plain += (c == U'\t' || c == U'\n' || c == U'\r') ? U' ' : c;
        }
        if (plain.size() > plain_cap) break;
    }

    std::u32string result;
    std::size_t pos = 0;
    while (pos < plain.size() && result.size() < word_cap) {
        while (pos < plain.size() && common::is_unicode_space(plain[pos])) ++pos;
        std::size_t end = pos;
        while (end < plain.size() && !common::is_unicode_space(plain[end])) ++end;
        std::u32string_view word(plain.data() + pos, end - pos);
        pos = end;
        if (word.empty() || starts_with_link(word)) continue;
        while (!word.empty() && is_mark(word.front())) word.remove_prefix(1);
        while (!word.empty() && is_mark(word.back())) word.remove_suffix(1);
        while (!word.empty() && word.front() == U'-') word.remove_prefix(1);
        if (word.empty()) continue;
        if (!result.empty()) result += U' ';
        result += word;
    }
    return encode_utf8(truncate_u32(result, limit));
}

}  // namespace mizzlet::ai_monitor
