// The token readers' JSON line reader against nlohmann's parser: the same lines accepted, the
// same values found for the keys the readers look up, and never a crash on any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai_monitor/usage/json_line.hpp"

using mizzlet::ai_monitor::JsonLine;
using nlohmann::json;

namespace {

void same_member(const JsonLine& line, JsonLine::Ref object, const json& value, const char* key) {
    const auto it = value.find(key);
    const bool present = it != value.end();
    if ((line.find(object, key) != JsonLine::kNone) != present) std::abort();
    const auto text = line.text(object, key);
    if (text.has_value() != (present && it->is_string())) std::abort();
    if (text && *text != it->get_ref<const std::string&>()) std::abort();
    const std::uint64_t count = present && it->is_number_unsigned() ? it->get<std::uint64_t>() : 0;
    if (line.count(object, key) != count) std::abort();
    const auto number = line.number(object, key);
    if (number.has_value() != (present && it->is_number())) std::abort();
    if (number) {
        // The same double, bit for bit: a zero's sign too.
        const double theirs = it->get<double>();
        if (std::memcmp(&*number, &theirs, sizeof theirs) != 0) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    JsonLine line;
    const bool ours = line.parse(text);
    const json value = json::parse(text.begin(), text.end(), nullptr, false);
    if (ours == value.is_discarded()) {
        // nlohmann stops reading at a NUL byte, so it takes "{...}\0junk"; we do not.
        if (!ours && text.find('\0') != std::string_view::npos) return 0;
        std::abort();
    }
    if (!ours || !value.is_object()) return 0;
    if (!line.is_object(line.root())) std::abort();
    static const char* const kKeys[] = {"type",    "timestamp",    "requestId",    "message", "usage",
                                        "payload", "input_tokens", "totalCostUSD", "a",       "b"};
    for (const char* key : kKeys) same_member(line, line.root(), value, key);
    // One level down, through the first member that holds an object.
    for (const auto& [key, member] : value.items()) {
        if (!member.is_object()) continue;
        const auto ref = line.find(line.root(), key);
        if (!line.is_object(ref)) std::abort();
        for (const char* inner : kKeys) same_member(line, ref, member, inner);
        break;
    }
    return 0;
}
