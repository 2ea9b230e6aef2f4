#include "common/numbers.hpp"

#include <gtest/gtest.h>

#include "common/bridge_port.hpp"

using namespace mizzlet::common;

TEST(Numbers, BoundedDecimal) {
    constexpr std::uint64_t kU64Max = 18446744073709551615ULL;
    struct Case {
        const char* text;
        std::uint64_t max;
        std::optional<std::uint64_t> value;
    } cases[] = {
        {"0", 10, 0},
        {"10", 10, 10},
        {"11", 10, std::nullopt},
        {"+7", 10, 7},
        {"0007", 10, 7},
        {"", 10, std::nullopt},
        {"+", 10, std::nullopt},
        {"++1", 10, std::nullopt},
        {"-1", 10, std::nullopt},
        {"-0", 10, std::nullopt},
        {" 1", 10, std::nullopt},
        {"1 ", 10, std::nullopt},
        {"1a", 10, std::nullopt},
        {"0x1", 100, std::nullopt},
        {"1.0", 10, std::nullopt},
        {"\xd9\xa1", 10, std::nullopt},  // ARABIC-INDIC DIGIT ONE is no ASCII digit
        {"18446744073709551615", kU64Max, kU64Max},
        {"18446744073709551616", kU64Max, std::nullopt},
        {"99999999999999999999999", kU64Max, std::nullopt},
        {"5", 3, std::nullopt},  // a digit above a single-digit bound
    };
    for (const auto& c : cases) EXPECT_EQ(parse_bounded_decimal(c.text, c.max), c.value) << c.text << " max " << c.max;
}

TEST(Numbers, BridgePortsRunFromOneTo65535) {
    struct Case {
        const char* text;
        std::optional<std::uint16_t> port;
    } cases[] = {
        {"1", 1},
        {"27520", 27520},
        {"+27520", 27520},
        {"65535", 65535},
        {"00080", 80},
        {"0", std::nullopt},
        {"00", std::nullopt},
        {"65536", std::nullopt},
        {"-1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_bridge_port(c.text), c.port) << c.text;
}
