// Who owns the far end of a loopback TCP connection, as the kernel's socket tables tell
// (/proc/net/tcp and /proc/net/tcp6): the bridge's token goes only to a program of our own user,
// never to whatever another user left listening on a port an old endpoint file names.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace mizzlet::mcp {

// One end of a TCP connection. An IPv4 address is kept in its IPv6 form (::ffff:a.b.c.d), so a
// connection reads the same from the IPv4 table and from the IPv6 one (a dual-stack listener's).
struct SocketEnd {
    std::array<std::uint8_t, 16> address{};
    std::uint16_t port = 0;
    bool operator==(const SocketEnd&) const = default;
};

// The TCP states of the tables that we tell apart.
inline constexpr std::uint8_t kTcpEstablished = 0x01;
inline constexpr std::uint8_t kTcpSynReceived = 0x03;

// What we use of one socket in the tables.
struct TcpTableEntry {
    SocketEnd local;
    SocketEnd remote;
    std::uint8_t state = 0;
    std::uint32_t uid = 0;
};

// One line of /proc/net/tcp or /proc/net/tcp6 ("  3: 0100007F:6B80 0100007F:C350 01 … uid …");
// nothing for the heading or a line that is not one socket's.
std::optional<TcpTableEntry> parse_tcp_table_line(std::string_view line);

// The user owning the socket at the far end of `fd`, a connected TCP socket: the entry of
// `proc_net`/tcp (then tcp6) whose local end is our peer and whose remote end is us. Only a
// socket that takes what we send counts (established, or still being accepted). Fails, saying
// why, when the tables cannot be read or hold no such socket.
std::expected<uid_t, std::string> peer_owner(int fd, const std::filesystem::path& proc_net = "/proc/net");

}  // namespace mizzlet::mcp
