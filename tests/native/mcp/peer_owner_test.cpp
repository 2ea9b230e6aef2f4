// Who owns the far end of a connection: the kernel's socket tables line by line, and real
// connections looked up in them.
#include "mcp/peer_owner.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <fstream>

#include <fmt/format.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/unique_fd.hpp"
#include "fake_bridge.hpp"
#include "support/temp_dir.hpp"

using namespace mizzlet::mcp;
using mizzlet::common::UniqueFd;
using mizzlet::test_support::bridge_reply;
using mizzlet::test_support::FakeBridge;
using mizzlet::test_support::TempDir;

namespace {

SocketEnd ipv4_end(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint16_t port) {
    return SocketEnd{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, a, b, c, d}, port};
}

SocketEnd ipv6_loopback_end(std::uint16_t port) {
    return SocketEnd{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, port};
}

// A TCP connection from 127.0.0.1 to `port` on it.
UniqueFd connect_to_loopback(std::uint16_t port) {
    UniqueFd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(sock.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) std::abort();
    return sock;
}

const std::string kTcpHeading =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

}  // namespace

TEST(PeerOwner, TableLines) {
    // As the kernel of a little-endian machine prints them.
    if constexpr (std::endian::native != std::endian::little) GTEST_SKIP() << "lines as a little-endian kernel's";
    const std::string tail =
        " 00000000:00000000 00:00000000 00000000  1000        0 4114 1 000000000aeeca0f 100 0 0 10 0";
    struct Case {
        const char* name;
        std::string line;
        std::optional<TcpTableEntry> entry;
    } cases[] = {
        {"IPv4 listener", "   0: 0100007F:6B80 00000000:0000 0A" + tail,
         TcpTableEntry{ipv4_end(127, 0, 0, 1, 27520), ipv4_end(0, 0, 0, 0, 0), 0x0A, 1000}},
        {"IPv4 connection", "  12: 0100007F:6B80 0100007F:C350 01" + tail,
         TcpTableEntry{ipv4_end(127, 0, 0, 1, 27520), ipv4_end(127, 0, 0, 1, 50000), kTcpEstablished, 1000}},
        {"other address, lower-case digits", "1: 0201a8c0:01bb 0a00000a:ffff 03 0:0 0:0 0 65534",
         TcpTableEntry{ipv4_end(192, 168, 1, 2, 443), ipv4_end(10, 0, 0, 10, 65535), kTcpSynReceived, 65534}},
        {"IPv6 loopback", "   3: 00000000000000000000000001000000:6B80 00000000000000000000000001000000:C350 01" + tail,
         TcpTableEntry{ipv6_loopback_end(27520), ipv6_loopback_end(50000), kTcpEstablished, 1000}},
        {"IPv4 mapped into IPv6 reads as IPv4",
         "   4: 0000000000000000FFFF00000100007F:6B80 0000000000000000FFFF00000100007F:C350 01" + tail,
         TcpTableEntry{ipv4_end(127, 0, 0, 1, 27520), ipv4_end(127, 0, 0, 1, 50000), kTcpEstablished, 1000}},
        {"uid at its largest", "5: 0100007F:6B80 0100007F:C350 01 0:0 0:0 0 4294967295",
         TcpTableEntry{ipv4_end(127, 0, 0, 1, 27520), ipv4_end(127, 0, 0, 1, 50000), kTcpEstablished, 4294967295u}},
        {"heading", kTcpHeading, std::nullopt},
        {"empty", "", std::nullopt},
        {"blank", "      ", std::nullopt},
        {"cut before the uid", "   0: 0100007F:6B80 0100007F:C350 01 00000000:00000000 00:00000000 00000000",
         std::nullopt},
        {"no slot number", "0100007F:6B80 0100007F:C350 01" + tail, std::nullopt},
        {"slot without colon", "   0 0100007F:6B80 0100007F:C350 01" + tail, std::nullopt},
        {"address one digit short", "   0: 100007F:6B80 0100007F:C350 01" + tail, std::nullopt},
        {"address not hexadecimal", "   0: 0100007G:6B80 0100007F:C350 01" + tail, std::nullopt},
        {"address with a sign", "   0: +100007F:6B80 0100007F:C350 01" + tail, std::nullopt},
        {"port of five digits", "   0: 0100007F:06B80 0100007F:C350 01" + tail, std::nullopt},
        {"no port", "   0: 0100007F 0100007F:C350 01" + tail, std::nullopt},
        {"IPv4 to IPv6", "   0: 0100007F:6B80 00000000000000000000000001000000:C350 01" + tail, std::nullopt},
        {"IPv6 address of 31 digits", "   0: 0000000000000000000000001000000:6B80 0100007F:C350 01" + tail,
         std::nullopt},
        {"state of one digit", "   0: 0100007F:6B80 0100007F:C350 1" + tail, std::nullopt},
        {"uid negative", "   0: 0100007F:6B80 0100007F:C350 01 0:0 0:0 0 -1", std::nullopt},
        {"uid beyond 32 bits", "   0: 0100007F:6B80 0100007F:C350 01 0:0 0:0 0 4294967296", std::nullopt},
        {"uid not a number", "   0: 0100007F:6B80 0100007F:C350 01 0:0 0:0 0 root 0 1", std::nullopt},
    };
    for (const auto& c : cases) {
        auto entry = parse_tcp_table_line(c.line);
        ASSERT_EQ(entry.has_value(), c.entry.has_value()) << c.name;
        if (!entry) continue;
        EXPECT_EQ(entry->local, c.entry->local) << c.name;
        EXPECT_EQ(entry->remote, c.entry->remote) << c.name;
        EXPECT_EQ(entry->state, c.entry->state) << c.name;
        EXPECT_EQ(entry->uid, c.entry->uid) << c.name;
    }
}

TEST(PeerOwner, AConnectionsFarEndIsFoundInTheKernelsTables) {
    {
        // An IPv4 listener's connection: in tcp.
        FakeBridge bridge(bridge_reply("200 OK", "{}"));
        auto connection = connect_to_loopback(bridge.port());
        auto owner = peer_owner(connection.get());
        ASSERT_TRUE(owner) << owner.error();
        EXPECT_EQ(*owner, ::geteuid());
    }
    {
        // A dual-stack listener's: in tcp6, its end an IPv4 address mapped into IPv6.
        UniqueFd listener(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
        int v6_only = 0;
        ASSERT_EQ(::setsockopt(listener.get(), IPPROTO_IPV6, IPV6_V6ONLY, &v6_only, sizeof v6_only), 0);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_any;
        socklen_t size = sizeof address;
        ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), size), 0);
        ASSERT_EQ(::listen(listener.get(), 4), 0);
        ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size), 0);
        auto connection = connect_to_loopback(ntohs(address.sin6_port));
        auto owner = peer_owner(connection.get());
        ASSERT_TRUE(owner) << owner.error();
        EXPECT_EQ(*owner, ::geteuid());
    }
}

TEST(PeerOwner, TheTablesGiven) {
    if constexpr (std::endian::native != std::endian::little) GTEST_SKIP() << "lines as a little-endian kernel's";
    FakeBridge bridge(bridge_reply("200 OK", "{}"));
    auto connection = connect_to_loopback(bridge.port());
    sockaddr_in ours{};
    socklen_t size = sizeof ours;
    ASSERT_EQ(::getsockname(connection.get(), reinterpret_cast<sockaddr*>(&ours), &size), 0);
    // The far end's line, as its owner 4242 would have it.
    const auto far_end = [&](const char* state) {
        return fmt::format("   7: 0100007F:{:04X} 0100007F:{:04X} {} 0:0 0:0 0 4242", bridge.port(),
                           ntohs(ours.sin_port), state);
    };
    const auto ours_line =
        fmt::format("   6: 0100007F:{:04X} 0100007F:{:04X} 01 0:0 0:0 0 0", ntohs(ours.sin_port), bridge.port());
    TempDir proc_net;
    const std::string tcp = (proc_net / "tcp").string(), tcp6 = (proc_net / "tcp6").string();
    const std::string neither = "its socket is in neither " + tcp + " nor " + tcp6;
    struct Case {
        const char* name;
        std::optional<std::string> tcp, tcp6;  // none: no such file
        std::string owner;                     // a uid, or the error
    } cases[] = {
        {"established", kTcpHeading + ours_line + "\n" + far_end("01") + "\n", kTcpHeading, "4242"},
        {"still being accepted, last line unended", kTcpHeading + far_end("03"), std::nullopt, "4242"},
        {"closed on its side", kTcpHeading + far_end("06") + "\n" + far_end("05") + "\n", kTcpHeading, neither},
        {"only our own end", kTcpHeading + ours_line + "\n", kTcpHeading, neither},
        {"its line too long to be one", kTcpHeading + far_end("01") + std::string(2000, ' ') + "\n", kTcpHeading,
         neither},
        {"no tables", std::nullopt, std::nullopt, tcp + ": No such file or directory"},
        {"no IPv6 table to look on in", kTcpHeading, std::nullopt, tcp6 + ": No such file or directory"},
    };
    for (const auto& c : cases) {
        for (const auto& [path, text] : {std::pair{tcp, c.tcp}, std::pair{tcp6, c.tcp6}}) {
            std::filesystem::remove(path);
            if (text) std::ofstream(path) << *text;
        }
        auto owner = peer_owner(connection.get(), proc_net.path());
        EXPECT_EQ(owner ? std::to_string(*owner) : owner.error(), c.owner) << c.name;
    }

    UniqueFd unconnected(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    EXPECT_EQ(peer_owner(unconnected.get()).error(), "Transport endpoint is not connected");
}
