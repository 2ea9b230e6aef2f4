#include "shell/command_args.hpp"

#include <cmath>

#include <fmt/format.h>

#include "common/json.hpp"

namespace mizzlet::shell {

using nlohmann::json;

std::string describe_json_value(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return fmt::format("the boolean {}", v.get<bool>());
        case json::value_t::string: {
            auto s = v.get<std::string>();
            if (s.size() > 40) return "a string";
            return fmt::format("the string {}", common::dump_compact(v));
        }
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float: return fmt::format("the number {}", common::dump_compact(v));
        case json::value_t::array: return "a list";
        case json::value_t::object: return "an object";
        default: return "an unreadable value";
    }
}

json CommandArgs::error(std::string_view key, std::string_view cause) const {
    return json(fmt::format("invalid args `{}` for command `{}`: {}", key, call_.name, cause));
}

const json* CommandArgs::present(std::string_view key) const {
    if (call_.bytes_payload || !call_.args.is_object()) return nullptr;
    auto it = call_.args.find(std::string(key));
    if (it == call_.args.end() || it->is_null()) return nullptr;
    return &*it;
}

ArgResult<const json*> CommandArgs::raw(std::string_view key) const {
    if (call_.bytes_payload)
        return std::unexpected(
            error(key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                   call_.name, key)));
    if (!call_.args.is_object() || !call_.args.contains(std::string(key)))
        return std::unexpected(error(key, fmt::format("command {} missing required key {}", call_.name, key)));
    return &call_.args[std::string(key)];
}

namespace {

std::string mismatch(std::string_view expected, const json& found) {
    return fmt::format("expected {}, found {}", expected, describe_json_value(found));
}

}  // namespace

ArgResult<std::string> CommandArgs::text(std::string_view key) const {
    auto v = raw(key);
    if (!v) return std::unexpected(v.error());
    if (!(*v)->is_string()) return std::unexpected(error(key, mismatch("a string", **v)));
    return (*v)->get<std::string>();
}

ArgResult<bool> CommandArgs::boolean(std::string_view key) const {
    auto v = raw(key);
    if (!v) return std::unexpected(v.error());
    if (!(*v)->is_boolean()) return std::unexpected(error(key, mismatch("a boolean", **v)));
    return (*v)->get<bool>();
}

ArgResult<double> CommandArgs::number(std::string_view key) const {
    auto v = raw(key);
    if (!v) return std::unexpected(v.error());
    if (!(*v)->is_number()) return std::unexpected(error(key, mismatch("a number", **v)));
    return (*v)->get<double>();
}

ArgResult<std::uint64_t> CommandArgs::integer(std::string_view key) const {
    auto v = raw(key);
    if (!v) return std::unexpected(v.error());
    if (!(*v)->is_number_unsigned()) return std::unexpected(error(key, mismatch("a non-negative integer", **v)));
    return (*v)->get<std::uint64_t>();
}

ArgResult<json> CommandArgs::value(std::string_view key) const {
    auto v = raw(key);
    if (!v) return std::unexpected(v.error());
    return **v;
}

ArgResult<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) const {
    if (!present(key)) return std::optional<std::string>{};
    auto v = text(key);
    if (!v) return std::unexpected(v.error());
    return std::optional<std::string>{std::move(*v)};
}

ArgResult<std::optional<bool>> CommandArgs::optional_boolean(std::string_view key) const {
    if (!present(key)) return std::optional<bool>{};
    auto v = boolean(key);
    if (!v) return std::unexpected(v.error());
    return std::optional<bool>{*v};
}

ArgResult<std::optional<std::uint64_t>> CommandArgs::optional_integer(std::string_view key) const {
    if (!present(key)) return std::optional<std::uint64_t>{};
    auto v = integer(key);
    if (!v) return std::unexpected(v.error());
    return std::optional<std::uint64_t>{*v};
}

ArgResult<std::optional<std::vector<std::string>>> CommandArgs::optional_text_list(std::string_view key) const {
    const json* v = present(key);
    if (!v) return std::optional<std::vector<std::string>>{};
    if (!v->is_array()) return std::unexpected(error(key, mismatch("a list of strings", *v)));
    std::vector<std::string> out;
    for (const auto& e : *v) {
        if (!e.is_string()) return std::unexpected(error(key, mismatch("a string", e)));
        out.push_back(e.get<std::string>());
    }
    return std::optional<std::vector<std::string>>{std::move(out)};
}

}  // namespace mizzlet::shell
