#include "ai_monitor/usage/json_line.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#include "common/text.hpp"

namespace mizzlet::ai_monitor {

namespace {

using Kind = JsonLine::Kind;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Four hex digits at `pos`, or -1.
long hex4(std::string_view s, std::size_t pos) {
    if (pos + 4 > s.size()) return -1;
    long value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        int digit = hex_value(s[pos + i]);
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

// Eight bytes at once: true when none of them needs a closer look (a quote, a backslash, a
// control character or a byte of a multi-byte character).
bool plain_word(const char* at) {
    constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    std::uint64_t w;
    std::memcpy(&w, at, 8);
    auto has_zero = [&](std::uint64_t x) { return (x - ones) & ~x; };
    const std::uint64_t flags = has_zero(w ^ (ones * '"')) | has_zero(w ^ (ones * '\\')) | ((w - ones * 0x20) & ~w) | w;
    return (flags & highs) == 0;
}

// Checks the string that starts at the quote at `pos`; on success `pos` is past the closing
// quote, `raw` holds what lies between the quotes and `escaped` whether it has escapes.
bool scan_string(std::string_view s, std::size_t& pos, std::string_view& raw, bool& escaped) {
    const std::size_t start = ++pos;
    const std::size_t n = s.size();
    escaped = false;
    while (true) {
        while (pos + 8 <= n && plain_word(s.data() + pos)) pos += 8;
        if (pos >= n) return false;
        const auto c = static_cast<unsigned char>(s[pos]);
        if (c == '"') {
            raw = s.substr(start, pos - start);
            ++pos;
            return true;
        }
        if (c == '\\') {
            escaped = true;
            if (++pos >= n) return false;
            switch (s[pos]) {
                case '"':
                case '\\':
                case '/':
                case 'b':
                case 'f':
                case 'n':
                case 'r':
                case 't': ++pos; continue;
                case 'u': break;
                default: return false;
            }
            long unit = hex4(s, pos + 1);
            if (unit < 0) return false;
            pos += 5;
            if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // a low surrogate alone
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                if (pos + 1 >= n || s[pos] != '\\' || s[pos + 1] != 'u') return false;
                long low = hex4(s, pos + 2);
                if (low < 0xDC00 || low > 0xDFFF) return false;
                pos += 6;
            }
            continue;
        }
        if (c < 0x20) return false;
        if (c < 0x80) {
            ++pos;
            continue;
        }
        std::size_t length = common::utf8_sequence_length(s, pos);
        if (length == 0) return false;
        pos += length;
    }
}

// A number's grammar; nlohmann refuses one whose value overflows a double.
bool scan_number(std::string_view s, std::size_t& pos) {
    const std::size_t start = pos;
    const std::size_t n = s.size();
    bool integer = true;
    if (pos < n && s[pos] == '-') ++pos;
    if (pos >= n || !is_digit(s[pos])) return false;
    if (s[pos] == '0') ++pos;
    else
        while (pos < n && is_digit(s[pos])) ++pos;
    if (pos < n && s[pos] == '.') {
        integer = false;
        if (++pos >= n || !is_digit(s[pos])) return false;
        while (pos < n && is_digit(s[pos])) ++pos;
    }
    if (pos < n && (s[pos] == 'e' || s[pos] == 'E')) {
        integer = false;
        if (++pos < n && (s[pos] == '+' || s[pos] == '-')) ++pos;
        if (pos >= n || !is_digit(s[pos])) return false;
        while (pos < n && is_digit(s[pos])) ++pos;
    }
    const std::string_view text = s.substr(start, pos - start);
    if (integer) {
        // In range as a 64-bit integer: fine; beyond it nlohmann reads a double, as below.
        if (text.front() == '-') {
            std::int64_t v;
            if (std::from_chars(text.data(), text.data() + text.size(), v).ec == std::errc()) return true;
        } else {
            std::uint64_t v;
            if (std::from_chars(text.data(), text.data() + text.size(), v).ec == std::errc()) return true;
        }
    }
    double value;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc()) return std::isfinite(value);
    if (ec != std::errc::result_out_of_range) return false;
    // Out of range either way: too large overflows (refused), too small underflows (taken).
    // Estimate the decimal exponent of the first significant digit.
    long exponent = 0;
    std::size_t i = text.front() == '-' ? 1 : 0;
    long digits_before_point = 0, leading_fraction_zeros = 0;
    bool significant = false, after_point = false;
    for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
        if (text[i] == '.') {
            after_point = true;
            continue;
        }
        if (!significant && text[i] == '0') {
            if (after_point) ++leading_fraction_zeros;
            continue;
        }
        significant = true;
        if (!after_point) ++digits_before_point;
    }
    if (i < text.size()) {
        long e = 0;
        auto [e_end, e_ec] =
            std::from_chars(text.data() + i + 1 + (text[i + 1] == '+' ? 1 : 0), text.data() + text.size(), e);
        // Beyond any double either way, and far enough from the limits of a long that adding
        // the digit counts cannot overflow.
        constexpr long kBeyond = 1L << 40;
        if (e_ec == std::errc::result_out_of_range) e = text[i + 1] == '-' ? -kBeyond : kBeyond;
        exponent = std::clamp(e, -kBeyond, kBeyond);
    }
    const long magnitude = exponent + (digits_before_point > 0 ? digits_before_point : -leading_fraction_zeros);
    return magnitude < 0;
}

bool scan_literal(std::string_view s, std::size_t& pos, std::string_view word) {
    if (s.substr(pos, word.size()) != word) return false;
    pos += word.size();
    return true;
}

void append_utf8_escaped(std::string& out, std::string_view raw) {
    for (std::size_t i = 0; i < raw.size();) {
        if (raw[i] != '\\') {
            out += raw[i++];
            continue;
        }
        const char e = raw[i + 1];
        i += 2;
        switch (e) {
            case 'b': out += '\b'; continue;
            case 'f': out += '\f'; continue;
            case 'n': out += '\n'; continue;
            case 'r': out += '\r'; continue;
            case 't': out += '\t'; continue;
            case 'u': break;
            default: out += e; continue;
        }
        char32_t cp = static_cast<char32_t>(hex4(raw, i));
        i += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            const char32_t low = static_cast<char32_t>(hex4(raw, i + 2));
            i += 6;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        common::append_utf8(out, cp);
    }
}

}  // namespace

bool JsonLine::parse(std::string_view s) {
    nodes_.clear();
    decoded_.clear();
    struct Frame {
        bool object;
        Ref node;  // kNone: contents not indexed
    };
    std::vector<Frame> stack;
    std::size_t pos = 0;
    const std::size_t n = s.size();
    if (s.starts_with("\xEF\xBB\xBF")) pos = 3;  // nlohmann skips a byte order mark

    auto skip_space = [&] {
        while (pos < n && is_space(s[pos])) ++pos;
    };
    // The node a value gets, when its container is indexed; kNone otherwise.
    auto add_node = [&](Kind kind, std::string_view key, bool key_escaped) -> Ref {
        if (!stack.empty() && (!stack.back().object || stack.back().node == kNone)) return kNone;
        nodes_.push_back(Node{key, {}, stack.empty() ? kNone : stack.back().node, kind, key_escaped, false});
        return static_cast<Ref>(nodes_.size() - 1);
    };

    std::string_view key;
    bool key_escaped = false;
    skip_space();
    while (true) {
        // A value.
        if (pos >= n) return false;
        const char c = s[pos];
        if (c == '{' || c == '[') {
            const bool object = c == '{';
            Ref node = add_node(object ? Kind::Object : Kind::Array, key, key_escaped);
            stack.push_back(Frame{object, object ? node : kNone});
            ++pos;
            skip_space();
            if (pos < n && s[pos] == (object ? '}' : ']')) {
                ++pos;
                stack.pop_back();
            } else if (object) {
                if (pos >= n || s[pos] != '"' || !scan_string(s, pos, key, key_escaped)) return false;
                skip_space();
                if (pos >= n || s[pos] != ':') return false;
                ++pos;
                skip_space();
                continue;
            } else {
                continue;
            }
        } else if (c == '"') {
            std::string_view body;
            bool escaped = false;
            if (!scan_string(s, pos, body, escaped)) return false;
            if (Ref node = add_node(Kind::String, key, key_escaped); node != kNone) {
                nodes_[node].body = body;
                nodes_[node].body_escaped = escaped;
            }
        } else if (c == '-' || is_digit(c)) {
            const std::size_t start = pos;
            if (!scan_number(s, pos)) return false;
            if (Ref node = add_node(Kind::Number, key, key_escaped); node != kNone)
                nodes_[node].body = s.substr(start, pos - start);
        } else if (c == 't' || c == 'f' || c == 'n') {
            if (!scan_literal(s, pos, c == 't' ? "true" : c == 'f' ? "false" : "null")) return false;
            add_node(c == 'n' ? Kind::Null : Kind::Boolean, key, key_escaped);
        } else {
            return false;
        }

        // After a value: the next member or element, or the end of containers.
        while (true) {
            skip_space();
            if (stack.empty()) return pos == n;
            if (pos >= n) return false;
            const Frame frame = stack.back();
            if (s[pos] == ',') {
                ++pos;
                skip_space();
                if (frame.object) {
                    if (pos >= n || s[pos] != '"' || !scan_string(s, pos, key, key_escaped)) return false;
                    skip_space();
                    if (pos >= n || s[pos] != ':') return false;
                    ++pos;
                    skip_space();
                }
                break;
            }
            if (s[pos] != (frame.object ? '}' : ']')) return false;
            ++pos;
            stack.pop_back();
        }
    }
}

std::string_view JsonLine::decoded(std::string_view raw, bool escaped) const {
    if (!escaped) return raw;
    std::string& out = decoded_.emplace_back();
    append_utf8_escaped(out, raw);
    return out;
}

JsonLine::Ref JsonLine::find(Ref object, std::string_view key) const {
    if (!is_object(object)) return kNone;
    Ref found = kNone;
    for (Ref i = object + 1; i < nodes_.size(); ++i) {
        const Node& node = nodes_[i];
        if (node.parent != object) continue;
        if (node.key_escaped ? decoded(node.key, true) == key : node.key == key) found = i;
    }
    return found;
}

std::optional<std::string_view> JsonLine::text(Ref object, std::string_view key) const {
    Ref ref = find(object, key);
    if (ref == kNone || nodes_[ref].kind != Kind::String) return std::nullopt;
    return decoded(nodes_[ref].body, nodes_[ref].body_escaped);
}

std::uint64_t JsonLine::count(Ref object, std::string_view key) const {
    Ref ref = find(object, key);
    if (ref == kNone || nodes_[ref].kind != Kind::Number) return 0;
    const std::string_view body = nodes_[ref].body;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    // "-5", "1.0", "1e3" and integers past 64 bits are not counts.
    if (ec != std::errc() || end != body.data() + body.size()) return 0;
    return value;
}

std::optional<double> JsonLine::number(Ref object, std::string_view key) const {
    Ref ref = find(object, key);
    if (ref == kNone || nodes_[ref].kind != Kind::Number) return std::nullopt;
    const std::string_view body = nodes_[ref].body;
    double value = 0;
    // The parse refused a number too large for a double: out of range here is one too small.
    const bool integer = body.find_first_of(".eE") == std::string_view::npos;
    if (std::from_chars(body.data(), body.data() + body.size(), value).ec != std::errc())
        return body.front() == '-' ? -0.0 : 0.0;
    // An integer is read as one, and "-0" is the integer 0.
    return integer && value == 0 ? 0.0 : value;
}

}  // namespace mizzlet::ai_monitor
