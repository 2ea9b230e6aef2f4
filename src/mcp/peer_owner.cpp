#include "mcp/peer_owner.hpp"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>

#include <fmt/format.h>

#include "common/files.hpp"

namespace mizzlet::mcp {

namespace {

// A table line is under 200 bytes; a longer one is not a socket's and is passed over.
constexpr std::size_t kMaxTableLineBytes = 1024;
// About 400,000 sockets: far beyond a desktop's, and a bound on what one check reads.
constexpr std::size_t kMaxTableBytes = std::size_t(64) << 20;

// A whole field of exactly `digits` hexadecimal digits.
std::optional<std::uint32_t> hex_field(std::string_view text, std::size_t digits) {
    std::uint32_t value = 0;
    if (text.size() != digits) return std::nullopt;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::uint32_t> decimal_field(std::string_view text) {
    std::uint32_t value = 0;
    if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "0100007F:6B80" or the same with 32 digits of address. The kernel prints each 32-bit word of
// the address as the number its bytes make in this machine's order, so copying the numbers
// back gives the bytes in network order again; the port is a plain number.
std::optional<SocketEnd> parse_table_end(std::string_view text) {
    const auto colon = text.find(':');
    if (colon != 8 && colon != 32) return std::nullopt;
    auto port = hex_field(text.substr(colon + 1), 4);
    if (!port) return std::nullopt;
    SocketEnd end;
    end.port = static_cast<std::uint16_t>(*port);
    const std::size_t words = colon / 8;
    const std::size_t first = 4 - words;  // an IPv4 address fills the last word
    for (std::size_t i = 0; i < words; ++i) {
        auto word = hex_field(text.substr(i * 8, 8), 8);
        if (!word) return std::nullopt;
        std::memcpy(end.address.data() + (first + i) * 4, &*word, 4);
    }
    if (words == 1) end.address[10] = end.address[11] = 0xff;
    return end;
}

std::optional<SocketEnd> to_socket_end(const sockaddr_storage& address) {
    SocketEnd end;
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        end.address[10] = end.address[11] = 0xff;
        std::memcpy(end.address.data() + 12, &v4.sin_addr, 4);
        end.port = ntohs(v4.sin_port);
        return end;
    }
    if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        std::memcpy(end.address.data(), &v6.sin6_addr, 16);
        end.port = ntohs(v6.sin6_port);
        return end;
    }
    return std::nullopt;
}

}  // namespace

std::optional<TcpTableEntry> parse_tcp_table_line(std::string_view line) {
    // sl, local, remote, state, queues, timer, retransmits, uid, then more we do not use.
    std::vector<std::string_view> fields;
    while (fields.size() < 8) {
        const auto start = line.find_first_not_of(' ');
        if (start == std::string_view::npos) return std::nullopt;
        line.remove_prefix(start);
        const auto end = line.find(' ');
        fields.push_back(line.substr(0, end));
        line.remove_prefix(end == std::string_view::npos ? line.size() : end);
    }
    if (fields[0].size() < 2 || fields[0].back() != ':' || !decimal_field(fields[0].substr(0, fields[0].size() - 1)))
        return std::nullopt;
    auto local = parse_table_end(fields[1]);
    auto remote = parse_table_end(fields[2]);
    auto state = hex_field(fields[3], 2);
    auto uid = decimal_field(fields[7]);
    if (!local || !remote || fields[1].size() != fields[2].size() || !state || !uid) return std::nullopt;
    return TcpTableEntry{*local, *remote, static_cast<std::uint8_t>(*state), *uid};
}

std::expected<uid_t, std::string> peer_owner(int fd, const std::filesystem::path& proc_net) {
    sockaddr_storage ours{}, theirs{};
    socklen_t ours_size = sizeof ours, theirs_size = sizeof theirs;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ours), &ours_size) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&theirs), &theirs_size) != 0)
        return std::unexpected(common::errno_text(errno));
    const auto us = to_socket_end(ours);
    const auto peer = to_socket_end(theirs);
    if (!us || !peer) return std::unexpected(std::string("not a TCP connection"));

    for (const char* table : {"tcp", "tcp6"}) {
        const auto path = proc_net / table;
        auto text = common::read_file(path, kMaxTableBytes);
        if (!text) return std::unexpected(fmt::format("{}: {}", path.string(), text.error()));
        for (std::string_view rest = *text; !rest.empty();) {
            const auto end = rest.find('\n');
            const auto line = rest.substr(0, end);
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
            if (line.size() > kMaxTableLineBytes) continue;
            auto entry = parse_tcp_table_line(line);
            if (!entry || entry->local != *peer || entry->remote != *us) continue;
            if (entry->state == kTcpEstablished || entry->state == kTcpSynReceived) return entry->uid;
        }
    }
    return std::unexpected(
        fmt::format("its socket is in neither {} nor {}", (proc_net / "tcp").string(), (proc_net / "tcp6").string()));
}

}  // namespace mizzlet::mcp
