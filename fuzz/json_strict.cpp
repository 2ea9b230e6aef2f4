// The strict JSON reader: it never crashes, both of its forms agree, and whatever it accepts
// comes back unchanged through the compact writer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/json.hpp"

using namespace mizzlet::common;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto plain = parse_json_strict(text);
    auto ordered = parse_json_strict_ordered(text);
    if (plain.has_value() != ordered.has_value()) std::abort();
    if (!plain) {
        const JsonError& error = plain.error();
        if (error.line < 1 || error.column < 1 || error.message.empty()) std::abort();
        if (error.line != ordered.error().line || error.column != ordered.error().column) std::abort();
        (void)error.describe();
        return 0;
    }
    auto again = parse_json_strict(dump_compact(*plain));
    if (!again || *again != *plain) std::abort();
    auto again_ordered = parse_json_strict_ordered(dump_compact(*ordered));
    if (!again_ordered || *again_ordered != *ordered) std::abort();
    return 0;
}
