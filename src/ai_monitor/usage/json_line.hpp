// One line of another tool's log read as strict JSON without building a document. The token
// readers go through hundreds of megabytes of such lines a day and want a handful of values
// from each, so this accepts the texts nlohmann's parser accepts (repeated keys: the last
// counts; numbers that overflow a double are refused) and indexes only the members of objects
// reached from the top through object keys; array contents are checked and passed over.
// Strings stay views into the line until one holding escapes is asked for. One difference:
// nlohmann stops reading at a NUL byte and so takes "{...}\0junk"; this refuses it.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mizzlet::ai_monitor {

class JsonLine {
public:
    using Ref = std::uint32_t;
    static constexpr Ref kNone = UINT32_MAX;
    enum class Kind : std::uint8_t { Null, Boolean, Number, String, Array, Object };

    // Reads the line; false when it is not one JSON value (white space around it allowed).
    // The line must outlive every view taken from this object.
    bool parse(std::string_view line);

    Ref root() const { return nodes_.empty() ? kNone : 0; }
    bool is_object(Ref ref) const { return ref != kNone && nodes_[ref].kind == Kind::Object; }

    // The member `key` of an indexed object (the last one when the key repeats); kNone when
    // there is none or `object` is no indexed object.
    Ref find(Ref object, std::string_view key) const;

    // A string member's text; none when missing or not a string.
    std::optional<std::string_view> text(Ref object, std::string_view key) const;
    // A member's count: only a non-negative integer that fits 64 bits counts, anything else is 0.
    std::uint64_t count(Ref object, std::string_view key) const;
    // A number member's value, integer or not, as the nearest double; none when missing or not
    // a number.
    std::optional<double> number(Ref object, std::string_view key) const;

private:
    struct Node {
        std::string_view key;   // raw, between the quotes
        std::string_view body;  // a string's raw content or a number's text
        Ref parent = kNone;     // the object holding it
        Kind kind = Kind::Null;
        bool key_escaped = false;
        bool body_escaped = false;
    };

    std::string_view decoded(std::string_view raw, bool escaped) const;

    std::vector<Node> nodes_;
    mutable std::deque<std::string> decoded_;  // stable addresses for views handed out
};

}  // namespace mizzlet::ai_monitor
