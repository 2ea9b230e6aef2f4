#include "ai_quota/json_writer.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "common/text.hpp"

namespace mizzlet::ai_quota {

std::string format_json_float(double value) {
    if (!std::isfinite(value)) return "null";
    // Shortest round-trip digits; the layout below is ours.
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    if (ec != std::errc()) return "null";
    std::string_view sci(buf, static_cast<std::size_t>(end - buf));
    std::string out;
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    auto e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits += c;
    int exponent = 0;
    std::string_view exp_text = sci.substr(e + 1);
    if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

    const int n = static_cast<int>(digits.size());
    const int point = exponent + 1;  // digits before the decimal point
    if (point >= n && point <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(point - n), '0');
        out += ".0";
    } else if (point > 0 && point <= 16) {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    } else if (point > -5 && point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else {
        out += digits[0];
        if (n > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += fmt::format("e{}", point - 1);
    }
    return out;
}

void JsonWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (levels_.empty()) return;
    Level& level = levels_.back();
    if (level.has_members) out_ += ',';
    level.has_members = true;
    if (pretty_) {
        out_ += '\n';
        out_.append(2 * levels_.size(), ' ');
    }
}

void JsonWriter::open(char bracket) {
    before_value();
    out_ += bracket;
    levels_.push_back({});
}

void JsonWriter::close(char bracket) {
    bool had_members = levels_.back().has_members;
    levels_.pop_back();
    if (pretty_ && had_members) {
        out_ += '\n';
        out_.append(2 * levels_.size(), ' ');
    }
    out_ += bracket;
}

void JsonWriter::begin_object() { open('{'); }
void JsonWriter::end_object() { close('}'); }
void JsonWriter::begin_array() { open('['); }
void JsonWriter::end_array() { close(']'); }

void JsonWriter::key(std::string_view name) {
    before_value();
    quoted(name);
    out_ += pretty_ ? ": " : ":";
    after_key_ = true;
}

void JsonWriter::string(std::string_view text) {
    before_value();
    quoted(text);
}

void JsonWriter::quoted(std::string_view text) {
    out_ += '"';
    for (std::size_t i = 0; i < text.size();) {
        char c = text[i];
        auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) {
            // Each byte of an ill-formed sequence becomes one U+FFFD.
            std::size_t len = common::utf8_sequence_length(text, i);
            if (len == 0) {
                common::append_utf8(out_, common::kReplacementChar);
                ++i;
            } else {
                out_.append(text.substr(i, len));
                i += len;
            }
            continue;
        }
        switch (c) {
            case '"': out_ += "\\\""; break;
            case '\\': out_ += "\\\\"; break;
            case '\b': out_ += "\\b"; break;
            case '\t': out_ += "\\t"; break;
            case '\n': out_ += "\\n"; break;
            case '\f': out_ += "\\f"; break;
            case '\r': out_ += "\\r"; break;
            default:
                if (u < 0x20) out_ += fmt::format("\\u{:04x}", u);
                else out_ += c;
        }
        ++i;
    }
    out_ += '"';
}

void JsonWriter::unsigned_integer(std::uint64_t value) {
    before_value();
    out_ += fmt::format("{}", value);
}

void JsonWriter::float64(double value) {
    before_value();
    out_ += format_json_float(value);
}

void JsonWriter::boolean(bool value) {
    before_value();
    out_ += value ? "true" : "false";
}

void JsonWriter::null() {
    before_value();
    out_ += "null";
}

void JsonWriter::value(const nlohmann::json& v) {
    using T = nlohmann::json::value_t;
    switch (v.type()) {
        case T::object:
            begin_object();
            for (const auto& [k, member] : v.items()) {
                key(k);
                value(member);
            }
            end_object();
            break;
        case T::array:
            begin_array();
            for (const auto& element : v) value(element);
            end_array();
            break;
        case T::string: string(v.get_ref<const std::string&>()); break;
        case T::boolean: boolean(v.get<bool>()); break;
        case T::number_unsigned: unsigned_integer(v.get<std::uint64_t>()); break;
        case T::number_integer:
            before_value();
            out_ += fmt::format("{}", v.get<std::int64_t>());
            break;
        case T::number_float: float64(v.get<double>()); break;
        default: null();
    }
}

}  // namespace mizzlet::ai_quota
