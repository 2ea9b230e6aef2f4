// The bridge's request reader, fed as a client would feed it: the input goes into one end of a
// connected socket pair, which is then shut for writing, and the reader reads the other end.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bridge/http.hpp"

using namespace mizzlet::bridge;

namespace {

// Past the head limit and well inside a socket buffer, so the whole input is sent before the
// reader starts and no writer thread is needed.
constexpr std::size_t kLongestInput = 65536;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), std::min(size, kLongestInput));
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) std::abort();
    const int buffer = 1 << 20;
    ::setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    if (!input.empty() &&
        ::send(fds[1], input.data(), input.size(), MSG_DONTWAIT | MSG_NOSIGNAL) != static_cast<ssize_t>(input.size()))
        std::abort();
    ::shutdown(fds[1], SHUT_WR);
    auto request = read_http_request(fds[0], RequestTimeLimits{});
    ::close(fds[0]);
    ::close(fds[1]);

    if (request) {
        // What the routes rely on: the body is framed and bounded, and the path and query are
        // the two halves of the target.
        if (request->body.size() > kHttpMaxBody || request->body.size() > input.size()) std::abort();
        if (request->method.empty() || request->target.empty()) std::abort();
        std::string joined = request->path;
        if (request->query) joined += "?" + *request->query;
        if (joined != request->target || request->path.find('?') != std::string::npos) std::abort();
    }
    return 0;
}
