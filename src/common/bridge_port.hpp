// The ports the loopback bridge may listen on, as the desktop side and the "--mcp" side both
// read them (MIZZLET_PORT, endpoint files), and the largest request body the bridge takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/numbers.hpp"

namespace mizzlet::common {

// Port 0 is left out: binding it picks any free port, so a bridge is never reachable there
// and an endpoint file naming it is of no use.
inline constexpr std::uint16_t kBridgePortMin = 1;
inline constexpr std::uint16_t kBridgePortMax = 65535;

// Without MIZZLET_PORT the bridge takes the first free port of these six, and "--mcp" looks
// for an endpoint file of each.
inline constexpr std::uint16_t kBridgeFirstPort = 27520;
inline constexpr std::uint16_t kBridgeLastPort = 27525;

// A request announcing a longer body is closed unanswered by the bridge; "--mcp" refuses to
// send one, so that the agent learns why.
inline constexpr std::size_t kBridgeMaxRequestBody = 262144;

constexpr bool is_bridge_port(std::uint64_t value) { return value >= kBridgePortMin && value <= kBridgePortMax; }

// A port in that range as decimal text (one leading "+" allowed); nothing otherwise.
inline std::optional<std::uint16_t> parse_bridge_port(std::string_view text) {
    auto value = parse_bounded_decimal(text, kBridgePortMax);
    if (!value || !is_bridge_port(*value)) return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

}  // namespace mizzlet::common
