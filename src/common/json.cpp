#include "common/json.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <set>

#include <fmt/format.h>

#include "common/text.hpp"

namespace mizzlet::common {

std::string JsonError::describe() const { return fmt::format("{} at line {} column {}", message, line, column); }

namespace {

template <typename Json>
class StrictReader {
public:
    explicit StrictReader(std::string_view text, JsonMemberTexts* members = nullptr) : text_(text), members_(members) {}

    std::expected<Json, JsonError> read() {
        skip_space();
        Json value;
        if (!read_value(value, 0)) return std::unexpected(error_);
        skip_space();
        if (pos_ != text_.size()) {
            fail("unexpected characters after the JSON value");
            return std::unexpected(error_);
        }
        return value;
    }

private:
    std::string_view text_;
    JsonMemberTexts* members_;  // the top-level object's members, when asked for
    std::size_t pos_ = 0;
    JsonError error_;

    bool fail(std::string message) { return fail_at(pos_, std::move(message)); }

    bool fail_at(std::size_t at, std::string message) {
        const LineColumn where = line_column(text_, at);
        error_ = JsonError{where.line, where.column, std::move(message)};
        return false;
    }

    bool at_end() const { return pos_ >= text_.size(); }
    char peek() const { return text_[pos_]; }

    void skip_space() {
        while (!at_end()) {
            char c = peek();
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
            ++pos_;
        }
    }

    bool read_value(Json& out, std::size_t depth) {
        if (at_end()) return fail("unexpected end of input");
        switch (peek()) {
            case '{': return read_object(out, depth + 1);
            case '[': return read_array(out, depth + 1);
            case '"': {
                std::string s;
                if (!read_string(s)) return false;
                out = std::move(s);
                return true;
            }
            case 't': return read_literal("true", out, Json(true));
            case 'f': return read_literal("false", out, Json(false));
            case 'n': return read_literal("null", out, Json(nullptr));
            default:
                if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return read_number(out);
                return fail(fmt::format("unexpected character '{}'", printable(peek())));
        }
    }

    static std::string printable(char c) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7f) return fmt::format("\\x{:02x}", u);
        return std::string(1, c);
    }

    bool read_literal(std::string_view word, Json& out, Json value) {
        if (text_.substr(pos_, word.size()) != word) return fail("invalid literal");
        pos_ += word.size();
        out = std::move(value);
        return true;
    }

    bool read_object(Json& out, std::size_t depth) {
        if (depth > kJsonMaxDepth) return fail("nesting too deep");
        ++pos_;  // '{'
        out = Json::object();
        std::set<std::string, std::less<>> seen;
        skip_space();
        if (!at_end() && peek() == '}') {
            ++pos_;
            return true;
        }
        for (;;) {
            skip_space();
            if (at_end()) return fail("unexpected end of input inside an object");
            if (peek() != '"') return fail("expected a member name");
            std::size_t key_at = pos_;
            std::string key;
            if (!read_string(key)) return false;
            if (!seen.insert(key).second)
                return fail_at(key_at, fmt::format("duplicate key \"{}\"", quote_excerpt(key)));
            skip_space();
            if (at_end() || peek() != ':') return fail("expected ':' after a member name");
            ++pos_;
            skip_space();
            Json member;
            const std::size_t value_at = pos_;
            if (!read_value(member, depth)) return false;
            if (members_ != nullptr && depth == 1) (*members_)[key] = text_.substr(value_at, pos_ - value_at);
            out[key] = std::move(member);
            skip_space();
            if (at_end()) return fail("unexpected end of input inside an object");
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            if (peek() == '}') {
                ++pos_;
                return true;
            }
            return fail("expected ',' or '}' in an object");
        }
    }

    bool read_array(Json& out, std::size_t depth) {
        if (depth > kJsonMaxDepth) return fail("nesting too deep");
        ++pos_;  // '['
        out = Json::array();
        skip_space();
        if (!at_end() && peek() == ']') {
            ++pos_;
            return true;
        }
        for (;;) {
            skip_space();
            Json element;
            if (!read_value(element, depth)) return false;
            out.push_back(std::move(element));
            skip_space();
            if (at_end()) return fail("unexpected end of input inside an array");
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            if (peek() == ']') {
                ++pos_;
                return true;
            }
            return fail("expected ',' or ']' in an array");
        }
    }

    bool read_hex4(unsigned& value) {
        if (pos_ + 4 > text_.size()) return fail("incomplete \\u escape");
        value = 0;
        for (int i = 0; i < 4; ++i) {
            char c = text_[pos_++];
            value <<= 4;
            if (c >= '0' && c <= '9') value |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f') value |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') value |= unsigned(c - 'A' + 10);
            else return fail_at(pos_ - 1, "invalid \\u escape");
        }
        return true;
    }

    bool read_string(std::string& out) {
        ++pos_;  // opening quote
        for (;;) {
            if (at_end()) return fail("unterminated string");
            char c = peek();
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20) return fail("control character in a string");
            if (c == '\\') {
                ++pos_;
                if (at_end()) return fail("unterminated string");
                char e = text_[pos_++];
                switch (e) {
                    case '"': out += '"'; break;
                    case '\\': out += '\\'; break;
                    case '/': out += '/'; break;
                    case 'b': out += '\b'; break;
                    case 'f': out += '\f'; break;
                    case 'n': out += '\n'; break;
                    case 'r': out += '\r'; break;
                    case 't': out += '\t'; break;
                    case 'u': {
                        unsigned cp = 0;
                        if (!read_hex4(cp)) return false;
                        if (cp >= 0xD800 && cp <= 0xDBFF) {
                            unsigned low = 0;
                            if (text_.substr(pos_, 2) != "\\u") return fail("lone surrogate in \\u escape");
                            pos_ += 2;
                            if (!read_hex4(low)) return false;
                            if (low < 0xDC00 || low > 0xDFFF) return fail("lone surrogate in \\u escape");
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                            return fail("lone surrogate in \\u escape");
                        }
                        append_utf8(out, static_cast<char32_t>(cp));
                        break;
                    }
                    default: return fail_at(pos_ - 1, "invalid escape");
                }
                continue;
            }
            std::size_t len = utf8_sequence_length(text_, pos_);
            if (len == 0) return fail("invalid UTF-8 in a string");
            out.append(text_.substr(pos_, len));
            pos_ += len;
        }
    }

    bool read_number(Json& out) {
        std::size_t start = pos_;
        bool negative = false;
        bool integral = true;
        if (peek() == '-') {
            negative = true;
            ++pos_;
        }
        auto digit = [&] { return !at_end() && peek() >= '0' && peek() <= '9'; };
        if (!digit()) return fail("invalid number");
        if (peek() == '0') {
            ++pos_;
            if (digit()) return fail("leading zero in a number");
        } else {
            while (digit()) ++pos_;
        }
        if (!at_end() && peek() == '.') {
            integral = false;
            ++pos_;
            if (!digit()) return fail("invalid number");
            while (digit()) ++pos_;
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            integral = false;
            ++pos_;
            if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
            if (!digit()) return fail("invalid number");
            while (digit()) ++pos_;
        }
        // from_chars reads the same in every locale: strtod would stop at the "." under a
        // locale whose decimal separator is a comma, as desktop mode's is once GTK starts.
        const char* first = text_.data() + start;
        const char* last = text_.data() + pos_;
        if (integral) {
            if (negative) {
                std::int64_t v = 0;
                if (std::from_chars(first, last, v).ec == std::errc()) {
                    out = v;
                    return true;
                }
            } else {
                std::uint64_t v = 0;
                if (std::from_chars(first, last, v).ec == std::errc()) {
                    out = v;
                    return true;
                }
            }
            // too large for an integer: keep it as a floating-point number
        }
        double d = 0;
        if (std::from_chars(first, last, d).ec == std::errc::result_out_of_range) {
            if (beyond_double(text_.substr(start, pos_ - start))) return fail_at(start, "number out of range");
            d = negative ? -0.0 : 0.0;  // too small: it reads as zero
        }
        out = d;
        return true;
    }

    // Whether a number that a double cannot hold misses it by being too large rather than too
    // small: its decimal magnitude (digits before the point, or minus the zeros after "0.",
    // plus the exponent) is positive.
    static bool beyond_double(std::string_view literal) {
        if (literal.starts_with('-')) literal.remove_prefix(1);
        const std::size_t exp_at = std::min(literal.find_first_of("eE"), literal.size());
        std::string_view mantissa = literal.substr(0, exp_at);
        std::string_view exponent = literal.substr(std::min(exp_at + 1, literal.size()));
        long long magnitude = 0;
        if (!mantissa.starts_with('0')) {
            magnitude = static_cast<long long>(std::min(mantissa.find('.'), mantissa.size()));
        } else {
            const std::size_t nonzero = mantissa.find_first_not_of("0.");
            magnitude = -static_cast<long long>(nonzero == std::string_view::npos ? 0 : nonzero - 2);
        }
        const bool exponent_negative = exponent.starts_with('-');
        if (exponent.starts_with('-') || exponent.starts_with('+')) exponent.remove_prefix(1);
        long long e = 0;
        for (char c : exponent) e = std::min(e * 10 + (c - '0'), 1LL << 40);  // beyond any double either way
        return magnitude + (exponent_negative ? -e : e) > 0;
    }
};

template <typename Json>
std::string dump_compact_impl(const Json& value) {
    return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

}  // namespace

std::expected<nlohmann::json, JsonError> parse_json_strict(std::string_view text) {
    return StrictReader<nlohmann::json>(text).read();
}

std::expected<nlohmann::json, JsonError> parse_json_strict(std::string_view text, JsonMemberTexts& members) {
    return StrictReader<nlohmann::json>(text, &members).read();
}

std::expected<nlohmann::ordered_json, JsonError> parse_json_strict_ordered(std::string_view text) {
    return StrictReader<nlohmann::ordered_json>(text).read();
}

std::string dump_compact(const nlohmann::json& value) { return dump_compact_impl(value); }
std::string dump_compact(const nlohmann::ordered_json& value) { return dump_compact_impl(value); }

}  // namespace mizzlet::common
