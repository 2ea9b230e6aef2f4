// Lookups in other tools' JSON records, whose shape we never trust: a path that runs into a
// value of another kind gives nothing instead of throwing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mizzlet::ai_monitor {

// The value at a JSON pointer of plain names and array indexes ("/content/entries/0"; no "~"
// escapes), or null when a step is missing or lands on a value of another kind.
inline const nlohmann::json* json_at(const nlohmann::json& root, std::string_view pointer) {
    const nlohmann::json* at = &root;
    while (!pointer.empty()) {
        if (pointer.front() != '/') return nullptr;
        pointer.remove_prefix(1);
        const auto end = pointer.find('/');
        const std::string_view token = pointer.substr(0, end);
        pointer = end == std::string_view::npos ? std::string_view{} : pointer.substr(end);
        if (at->is_object()) {
            auto found = at->find(std::string(token));
            if (found == at->end()) return nullptr;
            at = &*found;
        } else if (at->is_array()) {
            std::size_t index = 0;
            if (token.empty()) return nullptr;
            for (char c : token) {
                if (c < '0' || c > '9' || index > at->size()) return nullptr;
                index = index * 10 + static_cast<std::size_t>(c - '0');
            }
            if (index >= at->size()) return nullptr;
            at = &(*at)[index];
        } else {
            return nullptr;
        }
    }
    return at;
}

inline std::optional<std::string> json_string_at(const nlohmann::json& root, std::string_view pointer) {
    const auto* value = json_at(root, pointer);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// A member that is a non-negative integer; anything else gives nothing.
inline std::optional<std::uint64_t> json_count_at(const nlohmann::json& root, std::string_view pointer) {
    const auto* value = json_at(root, pointer);
    if (value == nullptr) return std::nullopt;
    if (value->is_number_unsigned()) return value->get<std::uint64_t>();
    if (value->is_number_integer() && value->get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(value->get<std::int64_t>());
    return std::nullopt;
}

inline bool json_true_at(const nlohmann::json& root, std::string_view pointer) {
    const auto* value = json_at(root, pointer);
    return value != nullptr && value->is_boolean() && value->get<bool>();
}

// Present and not null.
inline bool json_set_at(const nlohmann::json& root, std::string_view pointer) {
    const auto* value = json_at(root, pointer);
    return value != nullptr && !value->is_null();
}

// A non-empty array or object.
inline bool json_nonempty(const nlohmann::json* value) {
    return value != nullptr && (value->is_array() || value->is_object()) && !value->empty();
}

}  // namespace mizzlet::ai_monitor
