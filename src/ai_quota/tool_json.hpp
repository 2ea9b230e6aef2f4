// Other tools' JSON files, read the way the account readers need them.
//
// Parsing: one JSON value, nothing but white space after it, valid UTF-8, nesting bounded.
// A repeated key is refused, or the later value wins where a file's owner writes it so. A
// reader may drop members unread: the values of files that hold credentials never reach a
// document of ours, only the few members the reader asks for.
//
// Narrow records: a reader names the members it wants, with their types. A record is an
// object (members it does not name are skipped, whatever they hold) or a list of its values
// in field order. A value of another type anywhere, null where the field is not optional,
// or a member given under both of its names fails the whole record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mizzlet::ai_quota {

enum class RepeatedKeys {
    Refuse,          // the whole text is refused
    LaterWinsAtTop,  // the root object's later member replaces the earlier one; deeper: refused
    LaterWins,       // anywhere, as plain JSON readers take it
};

struct ToolJsonOptions {
    RepeatedKeys repeated = RepeatedKeys::Refuse;
    // Asked for every member of every object with the number of containers around it (1: a
    // member of the root object; 2: of an object in one of its members or in the root list);
    // false drops the member unread. Empty: every member is kept.
    std::function<bool(std::size_t depth, std::string_view name)> keep;
};

std::optional<nlohmann::json> parse_tool_json(std::string_view text, const ToolJsonOptions& options = {});

// The file read whole (a missing, unreadable or oversized file gives nothing), then parsed.
std::optional<nlohmann::json> read_tool_json(const std::filesystem::path& path, const ToolJsonOptions& options = {});

namespace narrow {

using Json = nlohmann::json;

// One member of a record: its name, a second name it may go by, and how its value is read.
template <typename R>
struct Field {
    std::string_view name;
    std::string_view alias;
    bool (*read)(const Json& value, R& record);
};

// One per record: `static constexpr std::array fields{field<...>(...), ...};` in the
// order of the record's list form.
template <typename R>
struct Schema;

template <typename R>
bool read_into(const Json& value, R& record);

struct Text {
    using Value = std::string;
    static bool read(const Json& v, Value& out) {
        if (!v.is_string()) return false;
        out = v.get<std::string>();
        return true;
    }
};

struct Number {
    using Value = double;
    static bool read(const Json& v, Value& out) {
        if (!v.is_number()) return false;
        out = v.get<double>();
        return true;
    }
};

struct Flag {
    using Value = bool;
    static bool read(const Json& v, Value& out) {
        if (!v.is_boolean()) return false;
        out = v.get<bool>();
        return true;
    }
};

// A whole number without sign, fraction or exponent that fits the type.
template <typename U>
struct Whole {
    using Value = U;
    static bool read(const Json& v, Value& out) {
        std::uint64_t n = 0;
        if (v.is_number_unsigned()) n = v.get<std::uint64_t>();
        else if (!v.is_number_integer() || v.get<std::int64_t>() != 0) return false;
        if (n > std::numeric_limits<U>::max()) return false;
        out = static_cast<U>(n);
        return true;
    }
};

template <typename C>
struct Optional {
    using Value = std::optional<typename C::Value>;
    static bool read(const Json& v, Value& out) {
        if (v.is_null()) {
            out.reset();
            return true;
        }
        typename C::Value value{};
        if (!C::read(v, value)) return false;
        out = std::move(value);
        return true;
    }
};

template <typename C>
struct List {
    using Value = std::vector<typename C::Value>;
    static bool read(const Json& v, Value& out) {
        if (!v.is_array()) return false;
        out.clear();
        out.reserve(v.size());
        for (const auto& element : v) {
            typename C::Value value{};
            if (!C::read(element, value)) return false;
            out.push_back(std::move(value));
        }
        return true;
    }
};

template <typename R>
struct Record {
    using Value = R;
    static bool read(const Json& v, Value& out) { return read_into(v, out); }
};

template <typename M>
struct MemberOf;
template <typename R, typename T>
struct MemberOf<T R::*> {
    using Owner = R;
};

template <typename C, auto Member>
constexpr auto field(std::string_view name, std::string_view alias = {}) {
    using R = typename MemberOf<decltype(Member)>::Owner;
    return Field<R>{name, alias, [](const Json& v, R& record) { return C::read(v, record.*Member); }};
}

template <typename R>
bool read_into(const Json& value, R& record) {
    const auto& fields = Schema<R>::fields;
    if (value.is_object()) {
        for (const auto& f : fields) {
            auto it = value.find(std::string(f.name));
            if (!f.alias.empty()) {
                auto other = value.find(std::string(f.alias));
                if (it != value.end() && other != value.end()) return false;
                if (it == value.end()) it = other;
            }
            if (it != value.end() && !f.read(*it, record)) return false;
        }
        return true;
    }
    if (value.is_array()) {
        if (value.size() > fields.size()) return false;
        for (std::size_t i = 0; i < value.size(); ++i)
            if (!fields[i].read(value[i], record)) return false;
        return true;
    }
    return false;
}

// The record, or nothing when any of it does not fit.
template <typename R>
std::optional<R> read(const Json& value) {
    R record{};
    if (!read_into(value, record)) return std::nullopt;
    return record;
}

}  // namespace narrow

}  // namespace mizzlet::ai_quota
